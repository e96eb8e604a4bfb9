#include "homepage_admin/homepage_manager_page.h"

#include "app/app_strings.h"
#include "browser/address_rules.h"
#include "core/dialog_host.h"
#include "core/ids.h"
#include "core/prompt_service.h"
#include "homepage_admin/homepage_backup_dialog.h"
#include "homepage_admin/homepage_order_dialog.h"
#include "services/home_endpoint_resolver.h"
#include "vault/vault_repository.h"

#include <QLocale>
#include <QSet>
#include <QVariantMap>

#include <exception>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// A failure of one exchange with the agent, with its status when the agent answered.
struct Failure
{
    QString message;
    std::optional<int> statusCode;
};

// Only an agent exception brings a status along. The 409 checks of the callers therefore never
// match a failure of another kind, whose status stays empty.
Failure failureOf(const std::exception &error)
{
    if (const auto *agent = dynamic_cast<const HomepageAgentException *>(&error))
        return { agent->message(), agent->statusCode() };
    // A record the agent sent in the wrong form: a format error, shown like any other.
    if (const auto *own = dynamic_cast<const AppException *>(&error))
        return { own->message(), std::nullopt };
    return { QString::fromUtf8(error.what()), std::nullopt };
}

// Works on its own copy, so the caller's list stays intact until the shortened one has been
// stored. An id that is not in the list changes nothing.
QList<ServiceEndpointMapping> without(QList<ServiceEndpointMapping> mappings, const QString &id)
{
    mappings.removeIf([&id](const ServiceEndpointMapping &mapping) { return mapping.id == id; });
    return mappings;
}

} // namespace

// `session` is kept by reference and written by _configureConnection(), so it must outlive the
// page. The mappings are copied into a list of the page's own, which later changes replace while
// `_inputs` keeps the first one.
HomepageManagerPage::HomepageManagerPage(Services services, VaultSession &session, Inputs inputs, QObject *parent)
    : ScreenController(parent)
    , _services(std::move(services))
    , _session(session)
    , _inputs(std::move(inputs))
    , _serviceMappings(_inputs.serviceMappings)
{
    if (!_services.testEndpoint)
        _services.testEndpoint = [](QString url) { return HomepageAgentClient::testEndpoint(std::move(url)); };
}

HomepageManagerPage::~HomepageManagerPage()
{
    // The requests closed here may resume their steps inside _closeClient() (QCoro 0.8): they
    // must find the page gone already, not half destroyed.
    _lifetime.end();
    _closeClient();
}

void HomepageManagerPage::start()
{
    if (_started)
        return;
    _started = true;
    _run(_connect());
}

void HomepageManagerPage::close()
{
    if (_closed)
        return;
    // Set before the client closes, so that a step resumed by the closing already sees the page as
    // closed.
    _closed = true;
    // Whatever still runs ends here; its steps find the page gone or closed.
    _closeClient();
    Q_EMIT closed();
}

// State for the view ---------------------------------------------------------------------------

QVariantList HomepageManagerPage::groups() const
{
    QVariantList groups;
    if (!_configuration)
        return groups;
    // Each top-level group, then the groups inside it, depth first, as the dashboard shows them.
    const std::function<void(const HomepageGroup &, const QStringList &)> append
        = [this, &groups, &append](const HomepageGroup &group, const QStringList &path) {
              QVariantList services;
              for (const HomepageService &service : group.services) {
                  services.append(QVariantMap { { u"id"_s, service.id }, { u"name"_s, service.name },
                      { u"description"_s, service.description }, { u"href"_s, service.href },
                      { u"container"_s, service.container }, { u"hasWidget"_s, service.hasWidget } });
              }
              groups.append(QVariantMap { { u"name"_s, group.name }, { u"services"_s, services },
                  { u"path"_s, path.size() > 1 ? nestedGroupLabel(path) : QString() }, { u"depth"_s, path.size() - 1 } });
              for (const HomepageGroup &nested : _configuration->nestedGroups) {
                  if (nested.path.size() == path.size() + 1 && nested.path.mid(0, path.size()) == path)
                      append(nested, nested.path);
              }
          };
    for (const HomepageGroup &group : _configuration->groups)
        append(group, { group.name });
    return groups;
}

void HomepageManagerPage::setAvailableWidth(qreal width)
{
    if (qFuzzyCompare(width, _availableWidth))
        return;
    // Both values derive from the width, so they are taken before and after the change and
    // signalled only when they differ. While loading, going from 600 to 599 turns `narrow` and
    // `refreshEnabled` from false to true and emits both signals; going from 600 to 800 emits
    // neither.
    const bool wasNarrow = narrow();
    const bool couldRefresh = refreshEnabled();
    _availableWidth = width;
    Q_EMIT availableWidthChanged();
    if (wasNarrow != narrow())
        Q_EMIT narrowChanged();
    if (couldRefresh != refreshEnabled())
        Q_EMIT refreshEnabledChanged();
}

void HomepageManagerPage::_setLoading(bool loading)
{
    if (loading == _loading)
        return;
    // On a narrow page refreshEnabled() is true whether loading or not, so only loadingChanged
    // goes out there; on a wide one both signals do.
    const bool couldRefresh = refreshEnabled();
    _loading = loading;
    Q_EMIT loadingChanged();
    if (couldRefresh != refreshEnabled())
        Q_EMIT refreshEnabledChanged();
}

void HomepageManagerPage::_setConfiguration(std::optional<HomepageConfiguration> configuration)
{
    _configuration = std::move(configuration);
    Q_EMIT configurationChanged();
}

std::optional<HomepageService> HomepageManagerPage::_serviceById(const QString &id) const
{
    if (!_configuration)
        return std::nullopt;
    for (const QList<HomepageGroup> *groups : { &_configuration->groups, &_configuration->nestedGroups }) {
        for (const HomepageGroup &group : *groups) {
            for (const HomepageService &service : group.services) {
                if (service.id == id)
                    return service;
            }
        }
    }
    return std::nullopt;
}

QString HomepageManagerPage::_text(const QString &key) const
{
    // Without a catalogue the key itself is shown, so the page also works when no strings are
    // provided.
    return _services.strings ? _services.strings->text(key) : key;
}

QString HomepageManagerPage::_format(const QString &key, const QString &name, const QString &value) const
{
    return _services.strings ? _services.strings->format(key, { { name, value } }) : key;
}

void HomepageManagerPage::_say(const QString &text)
{
    if (_services.messages)
        _services.messages->show(text);
}

void HomepageManagerPage::_sayError(const QString &message)
{
    _say(_services.strings ? _services.strings->error(message) : message);
}

void HomepageManagerPage::_closeClient()
{
    // A load still waiting on this client is overtaken: it must not report the closing.
    ++_loadNumber;
    if (_client) {
        // An apply in flight keeps its client until the agent answered, then closes it.
        if (_applying == 0)
            _client->close();
        _client.reset();
    }
}

// Actions of the view ----------------------------------------------------------------------------

void HomepageManagerPage::_act(QCoro::Task<> task)
{
    // A QCoro task starts running as soon as it is created, so `task` has already reached its
    // first wait here. That is why the callers check busy() before they create it; a check at this
    // point would come too late to hold the action back.
    _run(_busyWhile(std::move(task)));
}

QCoro::Task<> HomepageManagerPage::_busyWhile(QCoro::Task<> task)
{
    const LifetimeWatch guard = _lifetime.watch();
    _setBusy(true);
    try {
        co_await task;
    } catch (const std::exception &) {
        // Every step reports its own failures; what is left has nowhere to go.
    }
    if (guard)
        _setBusy(false);
}

void HomepageManagerPage::add()
{
    if (!busy() && !_closed)
        _act(_edit(std::nullopt));
}

void HomepageManagerPage::edit(const QString &serviceId)
{
    if (busy() || _closed)
        return;
    // An id that the current configuration no longer has, for example from a row drawn before a
    // reload, does nothing.
    if (const auto service = _serviceById(serviceId))
        _act(_edit(*service));
}

void HomepageManagerPage::remove(const QString &serviceId)
{
    if (busy() || _closed)
        return;
    if (const auto service = _serviceById(serviceId))
        _act(_delete(*service));
}

void HomepageManagerPage::reorder()
{
    if (!busy() && !_closed)
        _act(_reorder());
}

void HomepageManagerPage::showBackups()
{
    if (!busy() && !_closed)
        _act(_showBackups());
}

void HomepageManagerPage::configureConnection()
{
    if (!busy() && !_closed)
        _act(_configureConnection());
}

void HomepageManagerPage::reload()
{
    // Goes without _busyWhile(), so loads can overlap; `_loadNumber` lets only the newest one
    // publish its results.
    if (!busy() && !_closed)
        _run(_load());
}

// Connecting and loading ---------------------------------------------------------------------------

QCoro::Task<> HomepageManagerPage::_connect()
{
    _closeClient();
    if (_closed)
        co_return;
    const std::optional<HomepageAgentConnection> &connection = _session.data.homepageAgent;
    if (!connection) {
        _setLoading(false);
        _setError(u"agent_not_configured"_s);
        co_return;
    }
    try {
        _client = std::make_shared<HomepageAgentClient>(*connection, _services.agentRequestTimeout);
    } catch (const HomepageAgentException &error) {
        _setLoading(false);
        _setError(error.message());
        co_return;
    }
    co_await _load();
}

QCoro::Task<> HomepageManagerPage::_load()
{
    // Without a client (no connection, or one the client refused) connecting again tells why.
    if (!_client) {
        co_await _connect();
        co_return;
    }
    const LifetimeWatch guard = _lifetime.watch();
    const int number = ++_loadNumber;
    HomepageAgentClient *client = _client.get();
    _setLoading(true);
    _clearError();

    std::optional<HomepageConfiguration> configuration;
    QList<DockerContainerSummary> containers;
    QString containersUnavailable;
    std::optional<Failure> failure;
    try {
        // Both requests run at once; the second is still awaited when the first fails.
        QCoro::Task<HomepageConfiguration> reading = client->getConfiguration();
        QCoro::Task<QList<DockerContainerSummary>> listing = client->getContainers();
        std::optional<Failure> first;
        try {
            configuration = co_await reading;
        } catch (const std::exception &error) {
            first = failureOf(error);
        }
        try {
            containers = co_await listing;
        } catch (const HomepageAgentException &error) {
            // A server without Docker, or with its engine stopped, still has a dashboard to
            // manage: the agent's "temporarily unavailable" leaves the list empty, and the editor
            // says why. Any other refusal (the token, the address) is the page's error.
            if (error.statusCode() != 503)
                throw;
            containersUnavailable = error.message();
        }
        if (first)
            failure = first;
    } catch (const std::exception &error) {
        failure = failureOf(error);
    }
    if (!guard || number != _loadNumber)
        co_return;
    if (failure) {
        // The configuration read before stays in memory; the error panel hides it.
        _setError(failure->message);
        _setLoading(false);
        co_return;
    }
    _containers = std::move(containers);
    _containersUnavailable = containersUnavailable;
    _setConfiguration(std::move(configuration));
    _setLoading(false);
}

// Changes ------------------------------------------------------------------------------------------

QCoro::Task<bool> HomepageManagerPage::_previewAndApply(QString action, HomepageService service)
{
    if (!_configuration || !_client || !_services.prompts)
        co_return false;
    const LifetimeWatch guard = _lifetime.watch();
    HomepageAgentClient *client = _client.get();
    const QString revision = _configuration->revision;
    // Taken now: the dashboard reloads after an apply even when the page is gone by then.
    const auto onApplied = _inputs.onConfigurationApplied;
    std::optional<Failure> failure;
    try {
        const HomepagePreview preview = co_await client->preview(action, revision, service);
        if (!guard || _closed)
            co_return false;
        // The values the agent will write, as it returned them; the edited service if it did
        // not.
        const HomepageService shown = preview.service.value_or(service);
        // A group inside a group is named by its path, as the list shows it: "Backups" alone
        // could be any of several.
        const QStringList path = shown.groupPath.isEmpty() ? service.groupPath : shown.groupPath;
        const QString group = path.size() > 1 ? nestedGroupLabel(path) : shown.group;
        QStringList lines { _services.strings ? _services.strings->serverMessage(preview.summary) : preview.summary,
            QString(), _format(u"group_value"_s, u"value"_s, group),
            _format(u"service_value"_s, u"value"_s, shown.name) };
        if (action != u"delete")
            lines.append(_format(u"address_value"_s, u"value"_s, shown.href));
        lines << QString() << _text(_applyNote());
        PromptRequest::Question question;
        question.title = u"confirm_change"_s;
        question.message = lines.join(u'\n');
        question.acceptText = u"apply"_s;
        question.rejectText = u"cancel"_s;
        question.destructive = action == u"delete";
        const bool confirmed = co_await _services.prompts->confirm(question);
        if (!guard || !confirmed || _client.get() != client)
            co_return false;
        // The apply ends whatever the page does meanwhile: its answer says whether the change
        // was made, and the steps after it depend on that.
        const std::shared_ptr<HomepageAgentClient> held = _client;
        ++_applying;
        std::optional<HomepageConfiguration> answered;
        std::exception_ptr refused;
        try {
            answered = co_await held->apply(action, revision, service);
        } catch (...) {
            refused = std::current_exception();
        }
        if (guard)
            --_applying;
        if (!guard || _closed)
            held->close();
        if (refused)
            std::rethrow_exception(refused);
        HomepageConfiguration configuration = std::move(*answered);
        if (onApplied)
            onApplied();
        // Nothing is shown once the page is gone or closed; the change stands all the same.
        if (guard) {
            _setConfiguration(std::move(configuration));
            if (!_closed)
                _say(_text(u"configuration_saved"_s));
        }
        co_return true;
    } catch (const std::exception &error) {
        failure = failureOf(error);
    }
    if (!guard || _closed)
        co_return false;
    _sayError(failure->message);
    // services.yaml changed since it was read: the user goes on from the current one.
    if (failure->statusCode == 409)
        co_await _load();
    co_return false;
}

QCoro::Task<> HomepageManagerPage::_edit(std::optional<HomepageService> service)
{
    if (!_configuration || !_services.dialogs)
        co_return;
    const LifetimeWatch guard = _lifetime.watch();
    const std::optional<ServiceEndpointMapping> existing
        = service ? _mappingFor(service->href) : std::optional<ServiceEndpointMapping>();
    HomepageServiceEditor::Inputs inputs;
    inputs.service = service;
    inputs.mapping = existing;
    for (const HomepageGroup &group : _configuration->groups) {
        inputs.groups.append(group.name);
        // Groups inside this one, when the agent can change them (older agents list none).
        for (const HomepageGroup &nested : _configuration->nestedGroups) {
            if (nested.path.size() > 1 && nested.path.front() == group.name
                && !inputs.nestedGroups.contains(nestedGroupLabel(nested.path))) {
                inputs.groups.append(nestedGroupLabel(nested.path));
                inputs.nestedGroups.insert(nestedGroupLabel(nested.path), nested.path);
            }
        }
    }
    inputs.containers = _containers;
    inputs.containersUnavailable = _containersUnavailable;
    const auto home = parseAddress(_inputs.homeUrl);
    inputs.serverHost = home ? home->url.host() : QString();
    inputs.testEndpoint = _services.testEndpoint;
    auto *editor = new HomepageServiceEditor(std::move(inputs), { _services.dialogs, _services.strings }, this);
    editor->setAvailableWidth(_availableWidth);
    co_await _services.dialogs->show(editor);
    if (!guard)
        co_return;
    const std::optional<HomepageServiceEditResult> result = editor->result();
    editor->deleteLater();
    if (!result || _closed)
        co_return;

    // Nothing reaches the agent while the addresses belong to another service.
    if (const auto conflict = _mappingConflict(*result, existing)) {
        _say(*conflict);
        co_return;
    }
    // Taken now: the mapping is saved after the apply whatever the page does meanwhile.
    const auto saveMappings = _inputs.onServiceMappingsChanged;
    const QList<ServiceEndpointMapping> mappings = _mappingsAfter(*result, existing);
    const bool applied = co_await _previewAndApply(service ? u"update"_s : u"add"_s, result->service);
    if (!applied)
        co_return;
    // The agent's change stands whatever happens to the mapping.
    std::optional<QString> failure;
    try {
        if (saveMappings)
            co_await saveMappings(mappings);
    } catch (const std::exception &error) {
        failure = failureOf(error).message;
    }
    if (!guard)
        co_return;
    if (!failure)
        _serviceMappings = mappings;
    else if (!_closed)
        _sayError(*failure);
}

QCoro::Task<> HomepageManagerPage::_delete(HomepageService service)
{
    const LifetimeWatch guard = _lifetime.watch();
    // Taken now: the mapping goes after the apply whatever the page does meanwhile.
    const auto saveMappings = _inputs.onServiceMappingsChanged;
    const std::optional<ServiceEndpointMapping> mapping = _mappingFor(service.href);
    const QList<ServiceEndpointMapping> mappings = mapping ? without(_serviceMappings, mapping->id) : _serviceMappings;
    const bool applied = co_await _previewAndApply(u"delete"_s, service);
    if (!applied || !mapping || !saveMappings)
        co_return;
    std::optional<QString> failure;
    try {
        co_await saveMappings(mappings);
    } catch (const std::exception &error) {
        failure = failureOf(error).message;
    }
    if (!guard)
        co_return;
    if (failure) {
        if (!_closed)
            _sayError(*failure);
        co_return;
    }
    _serviceMappings = mappings;
}

QString HomepageManagerPage::_applyNote() const
{
    // An agent that changes only the lines of a change says so; an older one rewrites the file.
    return _configuration && _configuration->keepsText ? u"apply_keeps_text"_s : u"backup_before_apply"_s;
}

std::optional<ServiceEndpointMapping> HomepageManagerPage::_mappingFor(const QString &href) const
{
    return HomeEndpointResolver::mappingFor(href, _serviceMappings);
}

std::optional<QString> HomepageManagerPage::_mappingConflict(
    const HomepageServiceEditResult &result, const std::optional<ServiceEndpointMapping> &existing) const
{
    // With no remote address no mapping will be written, so there is nothing that could collide.
    if (result.remoteHref.isEmpty())
        return std::nullopt;
    // Built only to derive its origins in the same way as those of the stored mappings; the id
    // "candidate" is never saved.
    const ServiceEndpointMapping candidate { existing ? existing->id : u"candidate"_s, result.service.name,
        result.service.href, result.remoteHref };
    const QStringList candidateOrigins = candidate.origins();
    const QSet<QString> wanted(candidateOrigins.cbegin(), candidateOrigins.cend());
    for (const ServiceEndpointMapping &mapping : _serviceMappings) {
        // The mapping being edited is skipped, otherwise saving a service with its addresses
        // unchanged would conflict with itself.
        if (existing && mapping.id == existing->id)
            continue;
        const QStringList origins = mapping.origins();
        for (const QString &origin : origins) {
            // One shared origin, local or remote, is enough for a conflict, and the message names
            // the first mapping found to have it.
            if (wanted.contains(origin))
                return _format(u"address_already_used"_s, u"name"_s, mapping.name);
        }
    }
    return std::nullopt;
}

QList<ServiceEndpointMapping> HomepageManagerPage::_mappingsAfter(
    const HomepageServiceEditResult &result, const std::optional<ServiceEndpointMapping> &existing) const
{
    QList<ServiceEndpointMapping> list = existing ? without(_serviceMappings, existing->id) : _serviceMappings;
    // A cleared remote address drops the mapping; a changed local address moves it along.
    if (!result.remoteHref.isEmpty()) {
        list.append({ existing ? existing->id : newId(*_services.clock), result.service.name,
            result.service.href, result.remoteHref });
    }
    return list;
}

QCoro::Task<> HomepageManagerPage::_reorder()
{
    if (!_configuration || !_client || !_services.dialogs || !_services.prompts)
        co_return;
    const LifetimeWatch guard = _lifetime.watch();
    auto *dialog = new HomepageOrderDialog(_configuration->groups, _configuration->nestedGroups, this);
    dialog->setAvailableWidth(_availableWidth);
    co_await _services.dialogs->show(dialog);
    if (!guard)
        co_return;
    const std::optional<QList<HomepageGroup>> groups = dialog->result();
    dialog->deleteLater();
    if (!groups || !_configuration || !_client || _closed)
        co_return;

    HomepageAgentClient *client = _client.get();
    const QString revision = _configuration->revision;
    std::optional<Failure> failure;
    try {
        const HomepagePreview preview = co_await client->previewOrder(*groups, revision);
        if (!guard || _closed)
            co_return;
        PromptRequest::Question question;
        question.title = u"confirm_reorder"_s;
        question.message
            = (_services.strings ? _services.strings->serverMessage(preview.summary) : preview.summary)
            % u"\n\n"_s % _text(_applyNote());
        // Homepage shows the groups in the order of its layout: the file's order alone is not seen.
        if (_configuration && _configuration->layoutOrdersGroups)
            question.message += u"\n\n"_s + _text(u"layout_orders_groups"_s);
        question.acceptText = u"apply"_s;
        question.rejectText = u"cancel"_s;
        const bool confirmed = co_await _services.prompts->confirm(question);
        if (!guard || !confirmed || _client.get() != client)
            co_return;
        HomepageConfiguration configuration = co_await client->applyOrder(*groups, revision);
        if (!guard)
            co_return;
        _setConfiguration(std::move(configuration));
        if (_inputs.onConfigurationApplied)
            _inputs.onConfigurationApplied();
    } catch (const std::exception &error) {
        failure = failureOf(error);
    }
    if (!guard || !failure)
        co_return;
    _sayError(failure->message);
    if (failure->statusCode == 409)
        co_await _load();
}

QCoro::Task<> HomepageManagerPage::_showBackups()
{
    if (!_client || !_services.dialogs || !_services.prompts)
        co_return;
    const LifetimeWatch guard = _lifetime.watch();
    HomepageAgentClient *client = _client.get();
    QList<HomepageBackup> backups;
    std::optional<Failure> failure;
    try {
        backups = co_await client->getBackups();
    } catch (const std::exception &error) {
        failure = failureOf(error);
    }
    if (!guard || _closed)
        co_return;
    if (failure) {
        _sayError(failure->message);
        co_return;
    }

    QStringList dates;
    const QString code = _services.strings ? _services.strings->code() : u"en"_s;
    for (const HomepageBackup &backup : std::as_const(backups))
        dates.append(_formatDate(code, backup.createdAt.toLocalTime()));
    auto *dialog = new HomepageBackupDialog(backups, dates, this);
    dialog->setAvailableWidth(_availableWidth);
    co_await _services.dialogs->show(dialog);
    if (!guard)
        co_return;
    const std::optional<HomepageBackup> chosen = dialog->result();
    dialog->deleteLater();
    if (!chosen || _closed)
        co_return;

    PromptRequest::Question question;
    question.title = u"restore_version"_s;
    question.message = u"backup_before_restore"_s;
    question.acceptText = u"restore"_s;
    question.rejectText = u"cancel"_s;
    const bool confirmed = co_await _services.prompts->confirm(question);
    if (!guard || !confirmed || _client.get() != client)
        co_return;
    std::optional<HomepageConfiguration> configuration;
    try {
        configuration = co_await client->rollback(chosen->id);
    } catch (const std::exception &error) {
        failure = failureOf(error);
    }
    if (!guard)
        co_return;
    if (failure) {
        _sayError(failure->message);
        co_return;
    }
    // The mappings stay as they are: a backup holds services.yaml only.
    _setConfiguration(std::move(configuration));
    if (_inputs.onConfigurationApplied)
        _inputs.onConfigurationApplied();
}

QCoro::Task<> HomepageManagerPage::_configureConnection()
{
    if (!_services.setupConnection)
        co_return;
    const LifetimeWatch guard = _lifetime.watch();
    const std::optional<HomepageAgentConnection> connection
        = co_await _services.setupConnection(_inputs.homeUrl, _inputs.localHomeUrl, _session.data.homepageAgent);
    if (!guard || !connection || _closed)
        co_return;
    _session.data.homepageAgent = *connection;
    // A vault that cannot be written now keeps the connection in the session; the next save
    // that succeeds writes it.
    bool saved = _services.repository == nullptr;
    try {
        if (_services.repository) {
            co_await _services.repository->save(_session);
            saved = true;
        }
    } catch (const std::exception &) {
        saved = false;
    }
    if (!guard)
        co_return;
    if (!saved)
        _say(_text(u"vault_save_failed"_s));
    co_await _connect();
}

QString HomepageManagerPage::_formatDate(const QString &code, const QDateTime &date)
{
    // The locale's short numeric date with the year written in full, then the time to the second
    // on the 24-hour clock: backups made in the same minute stay apart.
    const QLocale locale(code);
    QString format = locale.dateFormat(QLocale::ShortFormat);
    if (!format.contains(u"yyyy"_s))
        format.replace(u"yy"_s, u"yyyy"_s);
    return locale.toString(date, format % u" HH:mm:ss"_s);
}
