/*
 * Holds the form for adding or editing one dashboard service and turns it into a result for its
 * opener. The constructor fills the fields from the service and its mapping, or preselects a group
 * for a new one. Picking a container then proposes values from its hints, name and ports, through
 * the same setters the view uses. Address tests and the group dialog run as coroutines beside the
 * form. Submitting checks the fields, keeps the dialog open with an error key if they fail, and
 * otherwise builds the service and closes.
 */
#include "homepage_admin/homepage_service_editor.h"

#include "app/app_strings.h"
#include "browser/address_rules.h"
#include "homepage_admin/homepage_agent_client.h"
#include "homepage_admin/homepage_group_dialog.h"

#include <QPointer>
#include <QRegularExpression>
#include <QVariantMap>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

// One row of a selection list: `value` is what the form stores. Rows with a fixed meaning leave
// `text` empty and carry a `key` instead.
QVariantMap option(const QString &value, const QString &text, const QString &key = QString())
{
    return { { u"value"_s, value }, { u"text"_s, text }, { u"key"_s, key } };
}

// An http or https address with a host, as the dashboard and the resolver need it.
bool isWebAddress(const QString &text, bool httpsOnly)
{
    const auto address = parseAddress(text);
    if (!address || !address->hasAuthority || address->url.host().isEmpty())
        return false;
    const QString scheme = address->url.scheme().toLower();
    return scheme == u"https" || (!httpsOnly && scheme == u"http");
}

// A blank hint counts as a missing one, so callers can chain fallbacks with value_or.
std::optional<QString> nonBlank(const std::optional<QString> &hint)
{
    if (!hint || hint->trimmed().isEmpty())
        return std::nullopt;
    return hint->trimmed();
}

} // namespace

// The label also identifies the group in the editor: the constructor selects by it and _submit
// looks it up in nestedGroups, so the keys of that map must be built the same way.
QString nestedGroupLabel(const QStringList &path)
{
    return path.join(u" \u203a "_s);
}

// _groups is copied from _inputs after the move, so _inputs must be declared before it in the
// class. It is a copy because groups are added to it while the form is open.
HomepageServiceEditor::HomepageServiceEditor(Inputs inputs, Services services, QObject *parent)
    : DialogController(parent)
    , _inputs(std::move(inputs))
    , _services(services)
    , _groups(_inputs.groups)
{
    if (const auto &service = _inputs.service) {
        _name = service->name;
        _href = service->href;
        // The final line breaks of a block scalar are not shown; a submit puts them back.
        _description = service->description;
        while (_description.endsWith(u'\n'))
            _description.chop(1);
        _selectedIcon = service->icon;
        const QString group = service->groupPath.isEmpty() ? service->group : nestedGroupLabel(service->groupPath);
        // The service's own group must be in the list even when the inputs lack it, or the
        // selection would name a group that is not offered.
        if (!group.isEmpty() && !_groups.contains(group))
            _groups.append(group);
        _selectedGroup = group;
        // An empty container name stays "none selected", which is row 0, rather than a name that
        // no container matches.
        if (!service->container.isEmpty())
            _selectedContainer = service->container;
    } else if (!_groups.isEmpty()) {
        _selectedGroup = _groups.first();
    }
    if (_inputs.mapping)
        _remoteHref = _inputs.mapping->remoteUrl;
}

HomepageServiceEditor::~HomepageServiceEditor() = default;

// The first entry, with an empty file name, is the "no icon" row. The order here is the order of
// the rows in iconOptions.
const QList<std::pair<QString, QString>> &HomepageServiceEditor::iconCatalogue()
{
    static const QList<std::pair<QString, QString>> catalogue {
        { QString(), QString() },
        { u"jellyfin.png"_s, u"Jellyfin"_s },
        { u"unraid.png"_s, u"Unraid"_s },
        { u"sonarr.png"_s, u"Sonarr"_s },
        { u"radarr.png"_s, u"Radarr"_s },
        { u"prowlarr.png"_s, u"Prowlarr"_s },
        { u"jellyseerr.png"_s, u"Jellyseerr / Seerr"_s },
        { u"qbittorrent.png"_s, u"qBittorrent"_s },
        { u"nextcloud.png"_s, u"Nextcloud"_s },
        { u"immich.png"_s, u"Immich"_s },
        { u"audiobookshelf.png"_s, u"Audiobookshelf"_s },
        { u"duplicati.png"_s, u"Duplicati"_s },
        { u"komga.png"_s, u"Komga"_s },
        { u"bitwarden.png"_s, u"Bitwarden"_s },
        { u"portainer.png"_s, u"Portainer"_s },
        { u"grafana.png"_s, u"Grafana"_s },
        { u"home-assistant.png"_s, u"Home Assistant"_s },
        { u"synology.png"_s, u"Synology"_s },
    };
    return catalogue;
}

// Fallback icon for a container without an icon hint. The match is exact and the names are lower
// case, so the caller lowers the name first; a container called "seerr", for example, gets
// jellyseerr.png.
std::optional<QString> HomepageServiceEditor::iconForContainer(const QString &name)
{
    static const QList<std::pair<QString, QString>> icons {
        { u"jellyfin"_s, u"jellyfin.png"_s },
        { u"sonarr"_s, u"sonarr.png"_s },
        { u"radarr"_s, u"radarr.png"_s },
        { u"prowlarr"_s, u"prowlarr.png"_s },
        { u"qbittorrentvpn"_s, u"qbittorrent.png"_s },
        { u"seerr"_s, u"jellyseerr.png"_s },
        { u"nextcloud"_s, u"nextcloud.png"_s },
        { u"immich"_s, u"immich.png"_s },
        { u"audiobookshelf"_s, u"audiobookshelf.png"_s },
        { u"duplicati"_s, u"duplicati.png"_s },
        { u"komga"_s, u"komga.png"_s },
        { u"bitwardenrs"_s, u"bitwarden.png"_s },
    };
    for (const auto &[container, icon] : icons) {
        if (container == name)
            return icon;
    }
    return std::nullopt;
}

void HomepageServiceEditor::setName(const QString &name)
{
    if (name == _name)
        return;
    _name = name;
    Q_EMIT nameChanged();
    _recheck();
}

void HomepageServiceEditor::setHref(const QString &href)
{
    if (href == _href)
        return;
    _href = href;
    Q_EMIT hrefChanged();
    _recheck();
}

void HomepageServiceEditor::setRemoteHref(const QString &remoteHref)
{
    if (remoteHref == _remoteHref)
        return;
    // Whether the remote address can be tested may change with the address, so the answer is taken
    // before and after the change and signalled only when it differs.
    const bool could = canTestRemote();
    _remoteHref = remoteHref;
    Q_EMIT remoteHrefChanged();
    _recheck();
    // The last result was for the previous address and would mislead beside the new one.
    _setTestResult(u"remote"_s, QString());
    if (could != canTestRemote())
        Q_EMIT canTestRemoteChanged();
}

// No recheck is needed here: _formError does not look at the description.
void HomepageServiceEditor::setDescription(const QString &description)
{
    if (description == _description)
        return;
    _description = description;
    Q_EMIT descriptionChanged();
}

// A group outside the list is refused, so a new one has to go through _addGroup first.
void HomepageServiceEditor::setSelectedGroup(const QString &group)
{
    if (group == _selectedGroup || !_groups.contains(group))
        return;
    _selectedGroup = group;
    Q_EMIT selectedGroupChanged();
    _recheck();
}

void HomepageServiceEditor::_addGroup(const QString &group)
{
    if (_groups.contains(group))
        return;
    _groups.append(group);
    Q_EMIT groupsChanged();
}

// Row 0 stands for no container, so the container at index i is row i + 1. containerIndex and
// chooseContainer rely on this shift.
QVariantList HomepageServiceEditor::containerOptions() const
{
    QVariantList options { option(QString(), QString(), u"no_container"_s) };
    for (const DockerContainerSummary &container : _inputs.containers)
        options.append(option(container.name, container.name % u" — "_s % container.state));
    return options;
}

int HomepageServiceEditor::containerIndex() const
{
    if (!_selectedContainer)
        return 0;
    for (qsizetype index = 0; index < _inputs.containers.size(); ++index) {
        if (_inputs.containers.at(index).name == *_selectedContainer)
            return int(index) + 1;
    }
    // The service names a container the server does not list (any more): nothing is shown.
    return -1;
}

QVariantList HomepageServiceEditor::iconOptions() const
{
    QVariantList options;
    QStringList offered;
    for (const auto &[file, label] : iconCatalogue()) {
        options.append(file.isEmpty() ? option(file, QString(), u"no_icon"_s) : option(file, label % u" — "_s % file));
        offered.append(file);
    }
    // The service's own icon stays offered when another one is picked, and so does an icon a
    // container's hint brought in.
    for (const QString &icon : { _inputs.service ? _inputs.service->icon : QString(), _selectedIcon }) {
        // Each icon is listed once: one already in the catalogue is skipped, and when the
        // service's icon is also the selected one it adds a single row.
        if (!icon.isEmpty() && !offered.contains(icon)) {
            options.append(option(icon, QString(), u"current_icon"_s));
            offered.append(icon);
        }
    }
    return options;
}

int HomepageServiceEditor::iconIndex() const
{
    const QVariantList options = iconOptions();
    for (qsizetype index = 0; index < options.size(); ++index) {
        if (options.at(index).toMap().value(u"value"_s).toString() == _selectedIcon)
            return int(index);
    }
    // Not expected for the selected icon: an empty one matches the catalogue's first row, and
    // iconOptions adds one the catalogue lacks.
    return -1;
}

void HomepageServiceEditor::_setSelectedIcon(const QString &icon)
{
    if (icon == _selectedIcon)
        return;
    // The list depends on the selection, so it is compared before and after. With a new service,
    // going from a hinted icon outside the catalogue to jellyfin.png drops the hinted row. The
    // options are signalled before the selection, so a view has the new rows when it asks for the
    // index.
    const QVariantList before = iconOptions();
    _selectedIcon = icon;
    if (iconOptions() != before)
        Q_EMIT iconOptionsChanged();
    Q_EMIT selectedIconChanged();
}

void HomepageServiceEditor::chooseContainer(int index)
{
    // The upper bound includes size() because of the extra first row: with three containers, rows
    // 1 to 3 are valid. Row 0, -1 and anything beyond mean no container.
    if (index <= 0 || index > _inputs.containers.size())
        _selectContainer(std::nullopt);
    else
        _selectContainer(_inputs.containers.at(index - 1).name);
}

void HomepageServiceEditor::chooseIcon(int index)
{
    // The value is taken from the list as it stands before the selection changes, since the change
    // may add or remove rows. An index outside it is ignored.
    const QVariantList options = iconOptions();
    if (index >= 0 && index < options.size())
        _setSelectedIcon(options.at(index).toMap().value(u"value"_s).toString());
}

// Selects a container and fills the form from it. Name and icon are filled only while empty,
// whereas a group hint replaces the selected group and, for a new service, a suggested address
// replaces the current one. Picking the same container again still runs the filling; picking none
// leaves the other fields as they are.
void HomepageServiceEditor::_selectContainer(const std::optional<QString> &name)
{
    if (name != _selectedContainer) {
        _selectedContainer = name;
        Q_EMIT selectedContainerChanged();
    }
    if (!name)
        return;
    const auto found = std::find_if(_inputs.containers.cbegin(), _inputs.containers.cend(),
        [&name](const DockerContainerSummary &container) { return container.name == *name; });
    // A name without a listed container stays selected, but there is nothing to fill the form
    // from.
    if (found == _inputs.containers.cend())
        return;
    const DockerContainerSummary &container = *found;

    // Only what is still empty is filled: a name typed by the user stays.
    if (_name.trimmed().isEmpty())
        setName(nonBlank(container.homepageName).value_or(_prettify(*name)));
    if (const auto group = nonBlank(container.homepageGroup)) {
        // Added first, because setSelectedGroup refuses a group that is not listed.
        _addGroup(*group);
        setSelectedGroup(*group);
    }
    if (_selectedIcon.isEmpty()) {
        // The container's hint wins, then the icon known for its name, then no icon.
        _setSelectedIcon(nonBlank(container.homepageIcon)
                             .value_or(iconForContainer(name->toLower()).value_or(QString())));
    }
    // Editing never moves a service's address: the user may have set it on purpose.
    if (const auto suggestion = _suggestHref(container); suggestion && !editing())
        setHref(*suggestion);
}

// The address hint is used as given, trimmed. Otherwise the address is built from the dashboard's
// host and the first published port; without a host or a port there is no suggestion.
std::optional<QString> HomepageServiceEditor::_suggestHref(const DockerContainerSummary &container) const
{
    if (const auto hint = nonBlank(container.homepageHref))
        return hint;
    if (_inputs.serverHost.isEmpty() || container.publishedPorts.isEmpty())
        return std::nullopt;
    const qint64 port = container.publishedPorts.first();
    // Only port 443 gives https. Ports 80 and 443 are the defaults of their schemes and are left
    // out: 8096 gives http with ":8096", 443 gives https with no port part.
    const QString scheme = port == 443 ? u"https"_s : u"http"_s;
    // An IPv6 dashboard host keeps its brackets in an address.
    const QString host = _inputs.serverHost.contains(u':') ? u'[' % _inputs.serverHost % u']' : _inputs.serverHost;
    const QString portPart = port == 80 || port == 443 ? QString() : u':' % QString::number(port);
    return scheme % u"://"_s % host % portPart % u'/';
}

// Makes a readable name from a container's: "home-assistant_core" becomes "Home Assistant Core".
// Only the first letter of each piece is changed, and doubled separators leave no empty words.
QString HomepageServiceEditor::_prettify(const QString &name)
{
    QStringList words;
    for (const QString &piece : name.split(QRegularExpression(u"[-_]"_s), Qt::SkipEmptyParts))
        words.append(piece.left(1).toUpper() % piece.mid(1));
    return words.join(u' ');
}

void HomepageServiceEditor::createGroup()
{
    _run(_createGroup());
}

QCoro::Task<> HomepageServiceEditor::_createGroup()
{
    if (!_services.dialogs || isClosed())
        co_return;
    // The editor can be destroyed while the dialog is open, and the dialog, being its child, goes
    // with it. The guard is therefore checked before either is touched again.
    QPointer guard(this);
    auto *dialog = new HomepageGroupDialog(this);
    dialog->setAvailableWidth(availableWidth());
    co_await _services.dialogs->show(dialog);
    if (!guard)
        co_return;
    // Copied out before the dialog is scheduled for deletion; empty when the user cancelled.
    const std::optional<QString> group = dialog->result();
    dialog->deleteLater();
    if (!group)
        co_return;
    // The group exists only here until a service that uses it reaches the dashboard.
    _addGroup(*group);
    setSelectedGroup(*group);
}

void HomepageServiceEditor::test(const QString &kind)
{
    // One test runs at a time, for both addresses together, because they share the testing flag.
    if (_testing || (kind != u"local" && kind != u"remote"))
        return;
    if (kind == u"remote" && !canTestRemote())
        return;
    _run(_test(kind == u"local" ? _href : _remoteHref, kind));
}

// Both parameters are taken by value: the coroutine keeps its own copies across the wait, so
// typing in the field meanwhile does not change what is tested.
QCoro::Task<> HomepageServiceEditor::_test(QString field, QString kind)
{
    QPointer guard(this);
    _setTesting(true);
    _setTestResult(kind, QString());
    QString result;
    // A placeholder only gets its value when Homepage reads the file, so there is no real address
    // to reach here.
    if (holdsHomepagePlaceholder(field)) {
        _setTestResult(kind, _services.strings ? _services.strings->text(u"placeholder_address_untestable"_s)
                                               : u"placeholder_address_untestable"_s);
        _setTesting(false);
        co_return;
    }
    try {
        const HomepageEndpointTest test = co_await _inputs.testEndpoint(field);
        // Under a millisecond (a refused connection on the network here) is not "0 ms".
        const qint64 ms = test.elapsed.count();
        const QVariant shownMs = ms > 0 ? QVariant(ms) : QVariant(u"< 1"_s);
        // The elapsed time is shown for a reachable address and for a failure without a reason; a
        // failure with a reason shows that instead.
        const QString key = test.reachable ? u"reachable_ms"_s
            : test.reason.isEmpty()        ? u"unreachable_ms"_s
                                           : u"unreachable_reason"_s;
        if (!_services.strings) {
            result = key;
        } else {
            // The reason is itself a catalogue key. It is turned into text with its status first,
            // and that text is then inserted into the outer message.
            const QString reason = test.reason.isEmpty()
                ? QString()
                : _services.strings->format(test.reason, { { u"status"_s, test.status } });
            result = _services.strings->format(key, { { u"ms"_s, shownMs }, { u"reason"_s, reason } });
        }
    } catch (const HomepageAgentException &error) {
        // An error becomes the result text instead of leaving the coroutine, so the code below can
        // still show it and end the testing state.
        result = error.message();
    } catch (const std::exception &error) {
        result = QString::fromUtf8(error.what());
    }
    if (!guard)
        co_return;
    _setTestResult(kind, result);
    _setTesting(false);
}

// The description as it goes to the agent. A block scalar (`|` or `>`) usually ends in a line
// break that the form does not show: an untouched description goes back exactly as it came, and
// an edited one keeps the final line breaks it had, so the file keeps its chomping and the change
// is only the text.
QString HomepageServiceEditor::_submittedDescription() const
{
    const QString typed = _description.trimmed();
    if (!_inputs.service)
        return typed;
    const QString &stored = _inputs.service->description;
    // Compared without surrounding white space, so a change only in leading or trailing blanks
    // counts as untouched.
    if (typed == stored.trimmed())
        return stored;
    // A cleared description is sent empty; adding the old line breaks would leave it not quite
    // empty.
    if (typed.isEmpty())
        return typed;
    // Counts the line breaks at the end of the stored text. With "A" and two breaks stored, typing
    // "B" sends "B" and two breaks.
    qsizetype breaks = 0;
    while (breaks < stored.size() && stored.at(stored.size() - 1 - breaks) == u'\n')
        ++breaks;
    return typed + QString(breaks, u'\n');
}

// Gives the catalogue key of the first problem, or an empty string when the form can be submitted.
// _submit shows the key and _recheck compares against it.
QString HomepageServiceEditor::_formError() const
{
    const QString href = _href.trimmed();
    const QString remote = _remoteHref.trimmed();
    // Homepage fills a placeholder in as it reads the file; the address is kept as written.
    const bool filledIn = holdsHomepagePlaceholder(href) && !href.contains(u' ');
    // An address with a placeholder skips the web address check, since its scheme or host may be
    // the part filled in later; a space still disqualifies it.
    if (_selectedGroup.isEmpty() || _name.trimmed().isEmpty() || !(filledIn || isWebAddress(href, false)))
        return u"group_name_address_required"_s;
    // The remote address is optional, but one that is given must be https.
    if (!remote.isEmpty() && !isWebAddress(remote, true))
        return u"tailscale_requires_https"_s;
    return {};
}

void HomepageServiceEditor::_recheck()
{
    // The error of a submit goes as soon as the fields no longer have it.
    const QString shown = errorMessage();
    // Only the form's own two errors are cleared here. The shown one also goes when the form now
    // has the other problem, which appears at the next submit and not while typing.
    if ((shown == u"group_name_address_required" || shown == u"tailscale_requires_https") && _formError() != shown)
        _clearError();
}

void HomepageServiceEditor::_setTesting(bool testing)
{
    if (testing == _testing)
        return;
    // Testing itself can change whether the remote address may be tested, so that signal is sent
    // as well when the answer differs.
    const bool could = canTestRemote();
    _testing = testing;
    Q_EMIT testingChanged();
    if (could != canTestRemote())
        Q_EMIT canTestRemoteChanged();
}

void HomepageServiceEditor::_setTestResult(const QString &kind, const QString &result)
{
    // Anything but "local" lands in the remote slot; test() lets only the two kinds through.
    QString &slot = kind == u"local" ? _localTestResult : _remoteTestResult;
    if (slot == result)
        return;
    slot = result;
    Q_EMIT testResultsChanged();
}

void HomepageServiceEditor::_submit()
{
    if (isClosed())
        return;
    const QString name = _name.trimmed();
    const QString href = _href.trimmed();
    const QString remote = _remoteHref.trimmed();
    if (const QString error = _formError(); !error.isEmpty()) {
        _setError(error);
        return;
    }
    _clearError();

    HomepageService service;
    // The form has no fields for these, so they are carried over from the edited service;
    // otherwise saving would lose them. A new service keeps the defaults.
    if (const auto &edited = _inputs.service) {
        service.id = edited->id;
        service.server = edited->server;
        service.hasWidget = edited->hasWidget;
    }
    service.group = _selectedGroup;
    // Turns a nested group's label back into its path: for the path Media, Video the group is
    // "Video" and groupPath holds both names. The path must not be empty. A top-level or newly
    // created group has no entry and keeps an empty groupPath.
    if (const auto nested = _inputs.nestedGroups.constFind(_selectedGroup); nested != _inputs.nestedGroups.cend()) {
        service.group = nested->last();
        service.groupPath = *nested;
    }
    service.name = name;
    service.href = href;
    service.description = _submittedDescription();
    service.icon = _selectedIcon;
    service.container = _selectedContainer.value_or(QString());
    // The remote address travels beside the service, not inside it, and is empty when none was
    // entered. The result is set before close() so that it is there when the dialog ends.
    _result = HomepageServiceEditResult { service, remote };
    close();
}
