/*
 * Turns the vault's data into JSON text and back without building a tree of JSON values in
 * between. encode() reserves its whole buffer first and then appends each member to it. decode()
 * hands a Reader to the SAX parser, which calls it for each token; the Reader keeps a stack of
 * frames and the last key to know where a value belongs. Wrong types are noted as faults and do
 * not stop the parse, because a repeated key later in the text may still replace them. Only
 * result(), called after the parse, weighs these notes and picks the status.
 */
#include "vault/vault_codec.h"

#include "core/secret_bytes.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace vaultcodec {

namespace {

// Writing -----------------------------------------------------------------------------------------

// The longest text one UTF-16 unit can become: a control character as "\u00XX".
constexpr std::size_t maxBytesPerUnit = 6;

// Appends `text` as a JSON string the way the tree's dump does: UTF-8, with quotes, backslashes
// and control characters escaped ("\b", "\t", "\n", "\f", "\r", else "\u00xx"), everything else
// as it is.
void appendString(std::string &out, QStringView text)
{
    // Encodes from UTF-16 straight into out. The order of the branches matters: both surrogate
    // tests must come before the final three-byte branch, which would otherwise encode each half
    // of a pair by itself and give invalid UTF-8.
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    const char16_t *units = text.utf16();
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        if (unit < 0x80) {
            switch (unit) {
            case u'"':
                out += "\\\"";
                break;
            case u'\\':
                out += "\\\\";
                break;
            case u'\b':
                out += "\\b";
                break;
            case u'\t':
                out += "\\t";
                break;
            case u'\n':
                out += "\\n";
                break;
            case u'\f':
                out += "\\f";
                break;
            case u'\r':
                out += "\\r";
                break;
            default:
                if (unit < 0x20) {
                    // The array has no terminating zero, hence the explicit length of 6. Unit 0x1F
                    // takes hex[1] and hex[15] and ends in 001f.
                    const char escaped[] = { '\\', 'u', '0', '0', hex[unit >> 4], hex[unit & 0xF] };
                    out.append(escaped, sizeof escaped);
                } else {
                    out += char(unit);
                }
            }
        } else if (unit < 0x800) {
            // Two bytes: U+00E9 gives 0xC3 (0xC0 | 3) and 0xA9 (0x80 | 0x29).
            out += char(0xC0 | (unit >> 6));
            out += char(0x80 | (unit & 0x3F));
        } else if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(units[i + 1])) {
            const char32_t point = QChar::surrogateToUcs4(unit, units[i + 1]);
            // Steps over the low half, which is already part of point. U+1F600, stored as D83D
            // DE00, gives F0 9F 98 80: four bytes for two units, well within maxBytesPerUnit.
            ++i;
            out += char(0xF0 | (point >> 18));
            out += char(0x80 | ((point >> 12) & 0x3F));
            out += char(0x80 | ((point >> 6) & 0x3F));
            out += char(0x80 | (point & 0x3F));
        } else if (QChar::isSurrogate(unit)) {
            // A lone surrogate: whatever Qt's own UTF-8 encoder makes of it, as the tree gets it.
            const QByteArray replaced = QStringView(&units[i], 1).toUtf8();
            out.append(replaced.constData(), std::size_t(replaced.size()));
        } else {
            // Three bytes: U+20AC gives E2 82 AC.
            out += char(0xE0 | (unit >> 12));
            out += char(0x80 | ((unit >> 6) & 0x3F));
            out += char(0x80 | (unit & 0x3F));
        }
    }
    out += '"';
}

void appendMember(std::string &out, const char *key, const QString &value)
{
    // The key is written without escaping, so it must be plain text free of quotes, backslashes
    // and control characters. Commas between members are left to the caller.
    out += '"';
    out += key;
    out += "\":";
    appendString(out, value);
}

// Reading -----------------------------------------------------------------------------------------

// A text member as its last occurrence left it.
struct Text
{
    // Only the state says whether value counts: a text followed by a repeated key with null leaves
    // the old value in place under State::null. Check isText() before using value.
    enum class State { absent, null, text, wrongType } state = State::absent;
    QString value;

    void set(QString text)
    {
        state = State::text;
        value = std::move(text);
    }
    [[nodiscard]] bool isText() const { return state == State::text; }
};

struct CredentialFields
{
    // Filled member by member and judged only when the object ends, so the members may come in any
    // order and a later one may correct an earlier one.
    Text id, name, origin, username, password;
    // "origins": absent, null, an array (its strings), or another type.
    Text::State originsState = Text::State::absent;
    QStringList origins;
    qint64 lastUsedAt = 0;
};

struct AgentFields
{
    Text url, localUrl, token;
};

// Where the parser is. Only the members the vault reads get frames of their own; every other
// object or array is skipped whole.
enum class Frame { top, credentials, credential, origins, agent, skipped };

// The handler for nlohmann's SAX interface. Each start call pushes one frame and the matching end
// call pops it, so the top of the stack names the container a token belongs to. _key is meaningful
// only while that container is an object, because arrays have no keys and leave the last one
// standing. Callbacks return true to go on; parse_error() alone returns false.
class Reader
{
public:
    using number_integer_t = OrderedJson::number_integer_t;
    using number_unsigned_t = OrderedJson::number_unsigned_t;
    using number_float_t = OrderedJson::number_float_t;
    using string_t = OrderedJson::string_t;
    using binary_t = OrderedJson::binary_t;

    bool null() { return scalar(Kind::null); }
    bool boolean(bool) { return scalar(Kind::other); }
    bool number_integer(number_integer_t value) { return number(value == 1, value); }
    bool number_unsigned(number_unsigned_t value)
    {
        // A number too large for qint64 is passed on as 0, which lastUsedAt reads as never,
        // instead of being wrapped into a negative value.
        return number(value == 1, value <= number_unsigned_t(std::numeric_limits<qint64>::max()) ? qint64(value) : 0);
    }
    // A version of 1.0 counts as 1. No integer is passed on, so a lastUsedAt written as 5.0
    // becomes 0.
    bool number_float(number_float_t value, const string_t &) { return number(value == 1.0); }
    bool binary(binary_t &) { return scalar(Kind::other); }

    bool string(string_t &value)
    {
        _string = QString::fromUtf8(value.data(), qsizetype(value.size()));
        // The parser keeps its buffer for the next token: the password goes now.
        wipe(value);
        const bool result = scalar(Kind::string);
        // The field that wanted the text has it by now; clearing keeps the Reader from holding on
        // to the last string, which may be a password.
        _string.clear();
        return result;
    }

    bool key(string_t &value)
    {
        _key = value;
        return true;
    }

    bool start_object(std::size_t)
    {
        if (_frames.empty()) {
            _rootIsObject = true;
            _frames.push_back(Frame::top);
            return true;
        }
        switch (_frames.back()) {
        case Frame::top:
            if (_key == "credentials") {
                // An object is the wrong type here. The fault stands unless a later "credentials"
                // key brings an array; the object itself is skipped below.
                _credentialsIsArray = false;
            } else if (_key == "homepageAgent") {
                // A fresh set of fields, so nothing of an earlier "homepageAgent" is mixed into
                // this one, and its fault is forgotten too.
                _agent.emplace();
                _agentFault = false;
                _frames.push_back(Frame::agent);
                return true;
            } else if (_key == "version") {
                _versionIsOne = false;
            }
            break;
        case Frame::credentials:
            // Objects are the only entries that become credentials; a number, a string or an array
            // in this list is passed over without a fault.
            _credential.emplace();
            _frames.push_back(Frame::credential);
            return true;
        case Frame::credential:
            if (Text *field = credentialText())
                field->state = Text::State::wrongType;
            else if (_key == "origins")
                _credential->originsState = Text::State::wrongType;
            break;
        case Frame::agent:
            if (Text *field = agentText())
                field->state = Text::State::wrongType;
            break;
        case Frame::origins:
        case Frame::skipped:
            break;
        }
        _frames.push_back(Frame::skipped);
        return true;
    }

    bool end_object()
    {
        // Popped before the finishing step, which works on _credential or _agent and does not look
        // at the stack.
        const Frame frame = _frames.back();
        _frames.pop_back();
        if (frame == Frame::credential)
            finishCredential();
        else if (frame == Frame::agent)
            finishAgent();
        return true;
    }

    bool start_array(std::size_t)
    {
        if (_frames.empty()) {
            // The frame only balances end_array(). _rootIsObject stays false, so a document whose
            // root is an array ends as notObject.
            _frames.push_back(Frame::skipped);
            return true;
        }
        switch (_frames.back()) {
        case Frame::top:
            if (_key == "credentials") {
                // A repeated key replaces what came before, faults included.
                _credentialsIsArray = true;
                _credentials.clear();
                _credentialFault = false;
                _frames.push_back(Frame::credentials);
                return true;
            }
            if (_key == "homepageAgent")
                dropAgent();
            else if (_key == "version")
                _versionIsOne = false;
            break;
        case Frame::credential:
            if (_key == "origins") {
                // For origins, State::text stands for an array. The list is emptied because a
                // repeated key replaces the earlier list and does not add to it.
                _credential->originsState = Text::State::text;
                _credential->origins.clear();
                _frames.push_back(Frame::origins);
                return true;
            }
            if (Text *field = credentialText())
                field->state = Text::State::wrongType;
            break;
        case Frame::agent:
            if (Text *field = agentText())
                field->state = Text::State::wrongType;
            break;
        case Frame::credentials:
        case Frame::origins:
        case Frame::skipped:
            break;
        }
        _frames.push_back(Frame::skipped);
        return true;
    }

    bool end_array()
    {
        _frames.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        // Returning false ends the parse. What was gathered so far is not used, as result() looks
        // at this flag first.
        _syntaxError = true;
        return false;
    }

    [[nodiscard]] Decoded result()
    {
        // Meant to be called once, after the parse, since it moves the data out. The checks run
        // from the broadest to the narrowest: broken syntax, then a root that is no object, then
        // wrong content. Both _versionIsOne and _credentialsIsArray start as false, so a document
        // without either member is invalid.
        Decoded decoded;
        if (_syntaxError) {
            decoded.status = Decoded::Status::notJson;
        } else if (!_rootIsObject) {
            decoded.status = Decoded::Status::notObject;
        } else if (!_versionIsOne || !_credentialsIsArray || _credentialFault || _agentFault) {
            decoded.status = Decoded::Status::invalid;
        } else {
            decoded.status = Decoded::Status::ok;
            decoded.data.credentials = std::move(_credentials);
            if (_agent)
                decoded.data.homepageAgent = std::move(_agentRecord);
        }
        return decoded;
    }

private:
    enum class Kind { null, string, other };

    bool number(bool isOne, std::optional<qint64> integer = std::nullopt)
    {
        // The frame is checked as well as the key, so a "version" inside a credential or a skipped
        // object has no effect.
        if (!_frames.empty() && _frames.back() == Frame::top && _key == "version") {
            _versionIsOne = isOne;
            return true;
        }
        // Added later, so readers before it skip it: anything but a positive integer is never.
        if (!_frames.empty() && _frames.back() == Frame::credential && _key == "lastUsedAt") {
            // An empty integer comes from a fraction: 1.5 gives 0, and so does -5, while 7 stays
            // 7.
            _credential->lastUsedAt = integer && *integer > 0 ? *integer : 0;
            return true;
        }
        return scalar(Kind::other);
    }

    bool scalar(Kind kind)
    {
        if (_frames.empty())
            return true; // a document that is one value, not an object
        switch (_frames.back()) {
        case Frame::top:
            if (_key == "version")
                _versionIsOne = false;
            else if (_key == "credentials")
                _credentialsIsArray = false;
            else if (_key == "homepageAgent")
                dropAgent();
            break;
        case Frame::credential:
            if (Text *field = credentialText())
                setText(*field, kind);
            else if (_key == "origins")
                _credential->originsState = kind == Kind::null ? Text::State::null : Text::State::wrongType;
            break;
        case Frame::origins:
            // Entries that are not strings are dropped without a fault: ["a", 5, null, "b"] gives
            // a and b.
            if (kind == Kind::string)
                _credential->origins.append(_string);
            break;
        case Frame::agent:
            if (Text *field = agentText())
                setText(*field, kind);
            break;
        case Frame::credentials:
        case Frame::skipped:
            break;
        }
        return true;
    }

    // A "homepageAgent" that is not an object reads as none, whatever came before it.
    void dropAgent()
    {
        // Takes back the fault as well: a malformed agent object followed by a repeated key with
        // null reads as no agent, not as an invalid document.
        _agent.reset();
        _agentFault = false;
    }

    void setText(Text &field, Kind kind)
    {
        if (kind == Kind::string)
            field.set(_string);
        else
            field.state = kind == Kind::null ? Text::State::null : Text::State::wrongType;
    }

    Text *credentialText()
    {
        // Needs a credential frame on top of the stack, since _credential is set only while such
        // an object is open. Any key that is not one of the five texts gives a null pointer, which
        // callers must test.
        CredentialFields &c = *_credential;
        if (_key == "id")
            return &c.id;
        if (_key == "name")
            return &c.name;
        if (_key == "origin")
            return &c.origin;
        if (_key == "username")
            return &c.username;
        if (_key == "password")
            return &c.password;
        return nullptr;
    }

    Text *agentText()
    {
        // Needs an open agent object, like its counterpart for credentials; an unknown key gives a
        // null pointer and its value is ignored.
        if (_key == "url")
            return &_agent->url;
        if (_key == "localUrl")
            return &_agent->localUrl;
        if (_key == "token")
            return &_agent->token;
        return nullptr;
    }

    void finishCredential()
    {
        CredentialFields &c = *_credential;
        const bool textsOk = c.id.isText() && c.name.isText() && c.origin.isText() && c.username.isText()
            && c.password.isText();
        // All five texts are required, while origins may be absent or null and then reads as an
        // empty list. One bad credential makes the whole document invalid, and good ones after it
        // do not undo that; only a repeated "credentials" array does.
        if (!textsOk || c.originsState == Text::State::wrongType) {
            _credentialFault = true;
        } else {
            // The values are given by position, so their order must match the fields of
            // VaultCredential.
            _credentials.append({ std::move(c.id.value), std::move(c.name.value), std::move(c.origin.value),
                std::move(c.username.value), std::move(c.password.value),
                c.originsState == Text::State::text ? std::move(c.origins) : QStringList(), c.lastUsedAt });
        }
        _credential.reset();
    }

    void finishAgent()
    {
        AgentFields &a = *_agent;
        // An absent or null localUrl is fine and becomes an empty text below; a number or an
        // object is a fault.
        const bool localOk = a.localUrl.state != Text::State::wrongType;
        if (!a.url.isText() || !a.token.isText() || !localOk) {
            _agentFault = true;
            return;
        }
        // _agent stays set after its texts are moved out: result() uses it only as the sign that
        // the last "homepageAgent" was an object.
        _agentRecord = { std::move(a.url.value), a.localUrl.isText() ? std::move(a.localUrl.value) : QString(),
            std::move(a.token.value) };
    }

    // Empty before the root opens and again after it closes, so callbacks for a lone root value
    // must test for that before calling back().
    std::vector<Frame> _frames;
    std::string _key;
    QString _string;
    bool _syntaxError = false;
    bool _rootIsObject = false;
    bool _versionIsOne = false;
    bool _credentialsIsArray = false;
    bool _credentialFault = false;
    QList<VaultCredential> _credentials;
    std::optional<CredentialFields> _credential;
    // The last "homepageAgent" object, none when the last value was of another type.
    std::optional<AgentFields> _agent;
    bool _agentFault = false;
    HomepageAgentConnection _agentRecord;
};

} // namespace

std::string encode(const VaultData &data)
{
    // Room for the worst case up front: the text is never moved, so no copy of it is left behind
    // in freed memory.
    std::size_t units = 64;
    // The constants cover keys, punctuation and digits. A credential's fixed text comes to a
    // little over 100 bytes, and its 80 units reserve 80 * 6 = 480; a password of 10 units adds
    // 60. A new member in the output must be counted here too, or the buffer may grow and leave a
    // copy behind.
    for (const VaultCredential &credential : data.credentials) {
        units += 80 + std::size_t(credential.id.size() + credential.name.size() + credential.origin.size()
                     + credential.username.size() + credential.password.size());
        for (const QString &origin : credential.origins)
            units += 4 + std::size_t(origin.size());
    }
    if (data.homepageAgent)
        units += 64 + std::size_t(data.homepageAgent->url.size() + data.homepageAgent->localUrl.size()
                     + data.homepageAgent->token.size());
    std::string out;
    out.reserve(units * maxBytesPerUnit);

    // The reader accepts version 1 alone, so this number and the checks in Reader must change
    // together.
    out += "{\"version\":1,\"credentials\":[";
    bool first = true;
    for (const VaultCredential &credential : data.credentials) {
        if (!first)
            out += ',';
        first = false;
        out += '{';
        appendMember(out, "id", credential.id);
        out += ',';
        appendMember(out, "name", credential.name);
        out += ',';
        appendMember(out, "origin", credential.origin);
        out += ',';
        appendMember(out, "username", credential.username);
        out += ',';
        appendMember(out, "password", credential.password);
        // Left out when empty, which reads back as the same empty list.
        if (!credential.origins.isEmpty()) {
            out += ",\"origins\":[";
            for (qsizetype index = 0; index < credential.origins.size(); ++index) {
                if (index > 0)
                    out += ',';
                appendString(out, credential.origins.at(index));
            }
            out += ']';
        }
        // Zero means never used and is not written; a missing member reads back as 0.
        if (credential.lastUsedAt > 0) {
            out += ",\"lastUsedAt\":";
            out += std::to_string(credential.lastUsedAt);
        }
        out += '}';
    }
    out += ']';
    if (data.homepageAgent) {
        const HomepageAgentConnection &agent = *data.homepageAgent;
        out += ",\"homepageAgent\":{";
        appendMember(out, "url", agent.url);
        // An empty localUrl is left out and comes back as an empty text.
        if (!agent.localUrl.isEmpty()) {
            out += ',';
            appendMember(out, "localUrl", agent.localUrl);
        }
        out += ',';
        appendMember(out, "token", agent.token);
        out += '}';
    }
    out += '}';
    return out;
}

Decoded decode(QByteArrayView text)
{
    Reader reader;
    // The return value is not needed, since a failure has already reached parse_error(). By
    // default the parser also refuses anything but white space after the document, and an empty
    // text is a syntax error, so both end as notJson.
    OrderedJson::sax_parse(text.begin(), text.end(), &reader);
    return reader.result();
}

} // namespace vaultcodec
