/*
 * Keeps one JSON file of shared settings and guards changes to it with a revision computed from
 * the file's bytes. The store holds nothing but the path: read() loads the file again on each
 * call, and check() compares the caller's revision with that fresh state before it validates the
 * new settings. A preview stops there, while apply() goes on to replace the file. Stored files and
 * request bodies pass through the same settingsOf(), so a file that a request could not have
 * produced is reported as an error instead of being handed out.
 */
#include "agent/endpoint_store.h"

#include "agent/agent_error.h"
#include "agent/revision.h"
#include "core/durable_file.h"
#include "services/service_endpoint_mapping.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace {

// Members of the stored file and of the answers, after "revision" and "configured".
OrderedJson defaults()
{
    // The order here is also the order of the members in the file and in the answers.
    return { { "homeUrl", "" }, { "localHomeUrl", "" }, { "automaticNetwork", true },
        { "serviceMappings", OrderedJson::array() } };
}

void checkAddress(const std::string &address)
{
    // An empty address means that none is set, and is accepted.
    if (address.empty())
        return;
    // The same rule as a mapping's addresses: an absolute http or https address with a host.
    const OrderedJson probe { { "id", "" }, { "name", "" }, { "localUrl", address }, { "remoteUrl", "" } };
    try {
        // The mapping built from the probe is dropped; what counts is whether building it throws.
        ServiceEndpointMapping::fromExternalJson(probe);
    } catch (const FormatException &) {
        throw AgentError(400, AgentMessage::invalidServiceAddress);
    }
}

// The four settings of a body, checked; members absent or null take their defaults.
OrderedJson settingsOf(const OrderedJson &body)
{
    // Starting from the defaults and copying known members leaves everything else in the body,
    // such as "revision" and "confirm", out of the result.
    OrderedJson settings = defaults();
    for (const char *key : { "homeUrl", "localHomeUrl" }) {
        const auto member = body.find(key);
        if (member == body.end() || member->is_null())
            continue;
        if (!member->is_string())
            throw AgentError(400, AgentMessage::invalidBody);
        checkAddress(member->get<std::string>());
        settings[key] = *member;
    }
    if (const auto automatic = body.find("automaticNetwork"); automatic != body.end() && !automatic->is_null()) {
        if (!automatic->is_boolean())
            throw AgentError(400, AgentMessage::invalidBody);
        settings["automaticNetwork"] = *automatic;
    }
    if (const auto mappings = body.find("serviceMappings"); mappings != body.end() && !mappings->is_null()) {
        if (!mappings->is_array())
            throw AgentError(400, AgentMessage::invalidBody);
        OrderedJson stored = OrderedJson::array();
        for (const OrderedJson &element : *mappings) {
            // Every device adopts these mappings; one that cannot be read there is refused here.
            try {
                // This first reading decides the message: a failure here is an invalid body, while
                // one that appears only in the second reading is reported as an invalid address.
                ServiceEndpointMapping::fromJson(element);
            } catch (const FormatException &) {
                throw AgentError(400, AgentMessage::invalidBody);
            }
            try {
                // What is stored is the parsed mapping written out again, not the element as it
                // was sent.
                stored.push_back(ServiceEndpointMapping::fromExternalJson(element).toJson());
            } catch (const FormatException &) {
                throw AgentError(400, AgentMessage::invalidServiceAddress);
            }
        }
        settings["serviceMappings"] = std::move(stored);
    }
    return settings;
}

OrderedJson answer(const QString &revision, bool configured, const OrderedJson &settings)
{
    OrderedJson json { { "revision", json::toStd(revision) }, { "configured", configured } };
    for (const auto &[key, value] : settings.items())
        json[key] = value;
    return json;
}

QByteArray fileText(const OrderedJson &settings)
{
    // Files are written by apply() alone, hence the fixed true. The revision is not stored, since
    // it is the hash of these very bytes.
    OrderedJson stored { { "configured", true } };
    for (const auto &[key, value] : settings.items())
        stored[key] = value;
    return json::dump(stored) + '\n';
}

} // namespace

EndpointStore::EndpointStore(QString path)
    : _path(std::move(path))
{
}

QByteArray EndpointStore::_bytes() const
{
    QFile file(_path);
    // A missing file gives no bytes, so read() treats it like an empty one: defaults, not
    // configured.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw AgentError::internal("cannot read " + _path.toStdString() + ": " + file.errorString().toStdString());
    return file.readAll();
}

OrderedJson EndpointStore::read() const
{
    const QByteArray bytes = _bytes();
    if (bytes.isEmpty())
        return answer(revisionOf(bytes), false, defaults());
    const auto stored = json::parse(bytes);
    const std::string invalid = _path.toStdString() + " does not hold shared settings the devices can adopt";
    if (!stored || !stored->is_object())
        throw AgentError::internal(invalid);
    try {
        // A stored object without "configured" counts as not configured, even if it holds
        // settings.
        return answer(revisionOf(bytes), stored->value("configured", false) == true, settingsOf(*stored));
    } catch (const AgentError &) {
        // A file edited by hand into something the devices could not adopt.
        throw AgentError::internal(invalid);
    }
}

OrderedJson EndpointStore::check(const OrderedJson &body, bool apply) const
{
    const OrderedJson current = read();
    const auto revision = body.find("revision");
    // Comes before the other checks, so an outdated body gets 409 whatever else is wrong with it.
    // Before the first apply the expected revision is the hash of no bytes.
    if (revision == body.end() || *revision != current["revision"])
        throw AgentError(409, AgentMessage::revisionChanged);
    // Only the JSON value true confirms; an absent member, 1 or "true" does not.
    if (apply && body.value("confirm", OrderedJson()) != true)
        throw AgentError(400, AgentMessage::confirmationRequired);
    // The revision is still that of the current file, so a caller can send it back with the apply
    // that follows a preview.
    return answer(QString::fromStdString(current["revision"].get<std::string>()), true, settingsOf(body));
}

OrderedJson EndpointStore::apply(const OrderedJson &body)
{
    const OrderedJson checked = check(body, true);
    OrderedJson settings = defaults();
    // Copies the settings alone, leaving behind the revision and "configured" that check() added.
    for (const char *key : { "homeUrl", "localHomeUrl", "automaticNetwork", "serviceMappings" })
        settings[key] = checked[key];
    const QByteArray text = fileText(settings);
    try {
        durable::replaceFile(_path, text);
    } catch (const FileError &error) {
        throw AgentError::internal(error.what());
    }
    // Hashes the text just written, trailing newline included, which is what read() will hash when
    // it loads the file.
    return answer(revisionOf(text), true, settings);
}
