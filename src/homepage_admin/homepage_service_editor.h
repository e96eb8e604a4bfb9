#pragma once

#include "core/dialog_host.h"
#include "homepage_admin/homepage_agent_models.h"
#include "services/service_endpoint_mapping.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QHash>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
#include <utility>

class AppStrings;

// What the service editor closes with: the service as edited and its remote address ("" for
// none), from which the manager page keeps the service's address mapping.
struct HomepageServiceEditResult
{
    HomepageService service;
    QString remoteHref; // trimmed
};

// How a group inside a group is named in the editor's list: its path, "Lab › Rack".
[[nodiscard]] QString nestedGroupLabel(const QStringList &path);

// The form in which the user adds a dashboard service or edits one: group, name, local address,
// optional remote (Tailscale HTTPS) address, description and icon. A Docker container of the
// server can fill most of it; either address can be tested from this device. It sends nothing
// to the agent: the manager page previews and applies what it returns.
class HomepageServiceEditor : public DialogController
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the homepage manager")
    Q_PROPERTY(bool editing READ editing CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString href READ href WRITE setHref NOTIFY hrefChanged)
    Q_PROPERTY(QString remoteHref READ remoteHref WRITE setRemoteHref NOTIFY remoteHrefChanged)
    Q_PROPERTY(QString description READ description WRITE setDescription NOTIFY descriptionChanged)
    Q_PROPERTY(QStringList groups READ groups NOTIFY groupsChanged)
    // The fields the edited entry takes from another one through a merge key ("href", "icon"...):
    // shown as inherited; the agent writes one only when its value is changed here.
    Q_PROPERTY(QStringList inheritedFields READ inheritedFields CONSTANT)
    Q_PROPERTY(QString selectedGroup READ selectedGroup WRITE setSelectedGroup NOTIFY selectedGroupChanged)
    // The container drop-down: {value, text, key} entries; the first (value "", key
    // "no_container") stands for none.
    Q_PROPERTY(QVariantList containerOptions READ containerOptions CONSTANT)
    Q_PROPERTY(int containerIndex READ containerIndex NOTIFY selectedContainerChanged)
    // Why there is no container to choose from (the agent's message, shown through
    // App.strings.error); "" when the agent listed them.
    Q_PROPERTY(QString containersUnavailable READ containersUnavailable CONSTANT)
    // The icon drop-down: {value, text, key} entries in the catalogue's order, with the service's
    // own icon last when the catalogue lacks it. An entry with a key is shown as that catalogue
    // text, formatted with {icon: value}.
    Q_PROPERTY(QVariantList iconOptions READ iconOptions NOTIFY iconOptionsChanged)
    Q_PROPERTY(int iconIndex READ iconIndex NOTIFY selectedIconChanged)
    Q_PROPERTY(QString selectedIcon READ selectedIcon NOTIFY selectedIconChanged)
    // The results of the two address tests, "" while there is none; shown through
    // App.strings.error (a bad address is the client's French message).
    Q_PROPERTY(QString localTestResult READ localTestResult NOTIFY testResultsChanged)
    Q_PROPERTY(QString remoteTestResult READ remoteTestResult NOTIFY testResultsChanged)
    Q_PROPERTY(bool testing READ testing NOTIFY testingChanged)
    Q_PROPERTY(bool canTestRemote READ canTestRemote NOTIFY canTestRemoteChanged)

public:
    // Whether an address answers from this device (HomepageAgentClient::testEndpoint).
    using EndpointTest = std::function<QCoro::Task<HomepageEndpointTest>(QString url)>;

    struct Inputs
    {
        std::optional<HomepageService> service; // none: a new service
        std::optional<ServiceEndpointMapping> mapping; // the service's current mapping
        QStringList groups; // the dashboard's group names, in order
        // Groups inside groups, listed in `groups` by these labels ("Lab › Rack"), with their paths.
        QHash<QString, QStringList> nestedGroups;
        QList<DockerContainerSummary> containers;
        // The agent's message when it could not list them, "" when it did.
        QString containersUnavailable;
        QString serverHost; // host of the dashboard address, "" when it has none
        EndpointTest testEndpoint;
    };

    struct Services
    {
        DialogHost *dialogs = nullptr; // none: no group can be created
        AppStrings *strings = nullptr; // none: test results as catalogue keys
    };

    HomepageServiceEditor(Inputs inputs, Services services, QObject *parent = nullptr);
    ~HomepageServiceEditor() override;

    // The icon files offered, with their labels; the first, "", is no icon.
    static const QList<std::pair<QString, QString>> &iconCatalogue();
    // The icon of a well-known container, by its lower-cased name.
    [[nodiscard]] static std::optional<QString> iconForContainer(const QString &name);

    [[nodiscard]] bool editing() const { return _inputs.service.has_value(); }
    [[nodiscard]] const QString &containersUnavailable() const { return _inputs.containersUnavailable; }
    [[nodiscard]] QString name() const { return _name; }
    void setName(const QString &name);
    [[nodiscard]] QString href() const { return _href; }
    void setHref(const QString &href);
    [[nodiscard]] QString remoteHref() const { return _remoteHref; }
    // Any edit clears the remote test's result.
    void setRemoteHref(const QString &remoteHref);
    [[nodiscard]] QString description() const { return _description; }
    void setDescription(const QString &description);
    [[nodiscard]] QStringList groups() const { return _groups; }
    [[nodiscard]] QStringList inheritedFields() const { return _inputs.service ? _inputs.service->inherited : QStringList(); }
    [[nodiscard]] QString selectedGroup() const { return _selectedGroup; }
    void setSelectedGroup(const QString &group);
    [[nodiscard]] QVariantList containerOptions() const;
    [[nodiscard]] int containerIndex() const;
    [[nodiscard]] const std::optional<QString> &selectedContainer() const { return _selectedContainer; }
    [[nodiscard]] QVariantList iconOptions() const;
    [[nodiscard]] int iconIndex() const;
    [[nodiscard]] QString selectedIcon() const { return _selectedIcon; }
    [[nodiscard]] QString localTestResult() const { return _localTestResult; }
    [[nodiscard]] QString remoteTestResult() const { return _remoteTestResult; }
    [[nodiscard]] bool testing() const { return _testing; }
    [[nodiscard]] bool canTestRemote() const { return !_testing && !_remoteHref.trimmed().isEmpty(); }

    // What the editor closed with; none while open and after a cancel.
    [[nodiscard]] const std::optional<HomepageServiceEditResult> &result() const { return _result; }

    // The drop-downs and buttons of the view.
    Q_INVOKABLE void chooseContainer(int index);
    Q_INVOKABLE void chooseIcon(int index);
    Q_INVOKABLE void createGroup();
    // kind: "local" or "remote"; tests the field of that kind.
    Q_INVOKABLE void test(const QString &kind);
    Q_INVOKABLE void submit() { _submit(); }

    // Fills what is still empty from the container's hints; none clears the choice.
    void _selectContainer(const std::optional<QString> &name);
    // The address a container most likely answers at: its own hint, else the dashboard's host
    // with its first published port.
    [[nodiscard]] std::optional<QString> _suggestHref(const DockerContainerSummary &container) const;
    // "home-assistant" -> "Home Assistant".
    [[nodiscard]] static QString _prettify(const QString &name);
    QCoro::Task<> _createGroup();
    QCoro::Task<> _test(QString field, QString kind);
    void _submit();

Q_SIGNALS:
    void nameChanged();
    void hrefChanged();
    void remoteHrefChanged();
    void descriptionChanged();
    void groupsChanged();
    void selectedGroupChanged();
    void selectedContainerChanged();
    void iconOptionsChanged();
    void selectedIconChanged();
    void testResultsChanged();
    void testingChanged();
    void canTestRemoteChanged();

private:
    void _setSelectedIcon(const QString &icon);
    void _addGroup(const QString &group);
    void _setTesting(bool testing);
    // The error a submit would show now: a catalogue key, "" when the form is complete.
    [[nodiscard]] QString _formError() const;
    [[nodiscard]] QString _submittedDescription() const;
    void _recheck();
    void _setTestResult(const QString &kind, const QString &result);

    Inputs _inputs;
    Services _services;
    QString _name;
    QString _href;
    QString _remoteHref;
    QString _description;
    QStringList _groups;
    QString _selectedGroup;
    QString _selectedIcon;
    std::optional<QString> _selectedContainer;
    QString _localTestResult;
    QString _remoteTestResult;
    bool _testing = false;
    std::optional<HomepageServiceEditResult> _result;
};
