#include "agent/yaml_source.h"

#include "homepage_admin/homepage_agent_models.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {

const QRegularExpression &placeholderPattern()
{
    static const QRegularExpression pattern(u"\\{\\{(HOMEPAGE_(?:VAR|FILE)_[A-Za-z0-9_]+)\\}\\}"_s);
    return pattern;
}

// Pairs of two-byte letters (UTF-8) that stand for "{{" and "}}"; the first pair the text does not
// hold is taken.
const std::array<std::pair<const char *, const char *>, 4> standInPairs { {
    { "\xcb\xb9", "\xcb\xba" }, // U+02F9, U+02FA
    { "\xcb\xaa", "\xcb\xab" }, // U+02EA, U+02EB
    { "\xdf\xb4", "\xdf\xb5" }, // U+07F4, U+07F5
    { "\xca\xac", "\xca\xad" }, // U+02AC, U+02AD
} };

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Whether a plain scalar with this text would read back as something else than a string
// (null, a boolean, a number, a date) under YAML 1.1 or 1.2.
bool readsAsOtherThanString(const std::string &value)
{
    // A plain scalar with no text is null in YAML.
    if (value.empty())
        return true;
    // Judged by the first character alone, so "3 disks" counts too although YAML reads it as a
    // string; the cost is only a pair of quotes.
    if (std::string_view("0123456789+-.~").find(value.front()) != std::string_view::npos)
        return true;
    static const QSet<QByteArray> words { "null", "true", "false", "yes", "no", "on", "off", "y", "n", "<<", "=" };
    return words.contains(QByteArray::fromStdString(value).toLower());
}

QByteArray doubleQuoted(const QByteArray &utf8)
{
    QByteArray out = "\"";
    for (const char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default:
            // Where char is signed, the bytes of multi-byte UTF-8 letters are negative; the c >= 0
            // test lets them through unescaped. A byte 0x07 becomes \x07, padded because YAML
            // wants two hex digits.
            if ((c >= 0 && c < 0x20) || c == 0x7f)
                out += "\\x" + QByteArray::number(uchar(c), 16).rightJustified(2, '0');
            else
                out += c;
        }
    }
    return out + '"';
}

// Tabs do not count as control characters here, but a carriage return does, even when line breaks
// are allowed.
bool hasControl(const QByteArray &utf8, bool allowLineBreak)
{
    return std::any_of(utf8.begin(), utf8.end(), [allowLineBreak](char c) {
        return ((c >= 0 && c < 0x20) && c != '\t' && !(allowLineBreak && c == '\n')) || c == 0x7f;
    });
}

// A block scalar: the header with the chomping its trailing line breaks need, then the lines.
// None when the value cannot be written so (it starts with a blank, or a folded line would fold).
std::optional<QByteArray> blockText(const QByteArray &utf8, bool folded, qsizetype indent, QByteArrayView lineEnd)
{
    // The header written below carries no indentation number, so a reader takes the indentation
    // from the first line; a leading blank would be counted into it.
    if (utf8.isEmpty() || isBlank(utf8.front()) || utf8.front() == '\n' || hasControl(utf8, true))
        return std::nullopt;
    qsizetype trailing = 0;
    while (trailing < utf8.size() && utf8.at(utf8.size() - 1 - trailing) == '\n')
        ++trailing;
    const QByteArray content = utf8.first(utf8.size() - trailing);
    const QList<QByteArray> lines = content.split('\n');
    for (const QByteArray &line : lines) {
        // Trailing blanks would be kept by YAML but are invisible; a blank at the start of a
        // folded line stops the folding.
        if (!line.isEmpty() && (isBlank(line.back()) || (folded && isBlank(line.front()))))
            return std::nullopt;
    }
    QByteArray out = folded ? ">" : "|";
    // No trailing break strips ("-"), one is YAML's default, more must be kept ("+"): "a" gives
    // "|-", "a\n" gives "|", "a\n\n" gives "|+".
    out += trailing == 0 ? "-" : trailing == 1 ? "" : "+";
    const QByteArray margin(indent, ' ');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        // Folded, "a\nb" gets one empty line between its two lines and "a\n\nb" gets two. Empty
        // lines are written without the margin, so no trailing blanks appear.
        const QByteArray &line = lines.at(index);
        // Folded: lines that follow each other are joined by a space, and n empty lines between
        // two lines give n line breaks, so each run of line breaks takes one empty line more.
        if (folded && index > 0 && !line.isEmpty())
            out += lineEnd;
        out += lineEnd;
        if (!line.isEmpty())
            out += margin + line;
    }
    // Starts at 1 because the break that ends the scalar's last line is left to whatever follows
    // the returned text: for "a\n\n" one break is added here and the following one makes the
    // second.
    for (qsizetype extra = 1; extra < trailing; ++extra)
        out += lineEnd;
    return out;
}

} // namespace

YamlSource::YamlSource(QByteArray bytes)
    : _bytes(std::move(bytes))
{
    // Must come before body() is used, since body() skips _bom bytes.
    if (_bytes.startsWith("\xef\xbb\xbf"))
        _bom = 3;
    const QByteArrayView text = body();
    const qsizetype firstBreak = text.indexOf('\n');
    _crlf = firstBreak > 0 && text.at(firstBreak - 1) == '\r';
    _lineStarts.append(0);
    for (qsizetype at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1))
        _lineStarts.append(at + 1);

    _parserText.assign(text.data(), std::size_t(text.size()));
    // Returning here leaves _open empty, which restored() and standIn() take to mean that nothing
    // was swapped.
    if (!text.contains("{{HOMEPAGE_"))
        return;
    for (const auto &[open, close] : standInPairs) {
        // One letter of a pair in the text is enough to rule the pair out, since restored() would
        // turn it into braces.
        if (!text.contains(open) && !text.contains(close)) {
            _open = open;
            _close = close;
            break;
        }
    }
    // With no pair free, the parser copy keeps the braces as written.
    if (_open.isEmpty())
        return;
    // Works on bytes: the placeholders are ASCII, and each stand-in keeps the byte count.
    const QString decoded = QString::fromUtf8(text);
    auto matches = placeholderPattern().globalMatch(decoded);
    qsizetype searchFrom = 0;
    while (matches.hasNext()) {
        const QString placeholder = matches.next().captured(0);
        const QByteArray utf8 = placeholder.toUtf8();
        // Searching on from the previous match keeps repeated placeholders in step, each swap
        // landing on its own occurrence.
        const qsizetype at = QByteArrayView(_parserText.data(), qsizetype(_parserText.size())).indexOf(utf8, searchFrom);
        if (at < 0)
            break;
        _parserText.replace(std::size_t(at), 2, _open.constData(), 2);
        _parserText.replace(std::size_t(at + utf8.size() - 2), 2, _close.constData(), 2);
        searchFrom = at + utf8.size();
    }
}

QString YamlSource::restored(const std::string &parsed) const
{
    // The first byte is only a quick test: other letters may share it, and the replacements then
    // find nothing.
    if (_open.isEmpty() || parsed.find(_open.at(0)) == std::string::npos)
        return QString::fromStdString(parsed);
    QByteArray text = QByteArray::fromStdString(parsed);
    text.replace(_open, "{{").replace(_close, "}}");
    return QString::fromUtf8(text);
}

std::string YamlSource::standIn(const QString &value) const
{
    // Without a chosen pair the value keeps its braces, just as the parser copy does, so both
    // still compare equal.
    if (_open.isEmpty() || !value.contains(u"{{HOMEPAGE_"))
        return value.toStdString();
    QString result = value;
    result.replace(placeholderPattern(), QString::fromUtf8(_open) + u"\\1"_s + QString::fromUtf8(_close));
    return result.toStdString();
}

bool YamlSource::hasPlaceholder(const QString &value)
{
    return holdsHomepagePlaceholder(value);
}

qsizetype YamlSource::lineOf(qsizetype offset) const
{
    const auto found = std::upper_bound(_lineStarts.begin(), _lineStarts.end(), offset);
    return qsizetype(found - _lineStarts.begin()) - 1;
}

qsizetype YamlSource::lineNext(qsizetype line) const
{
    return line + 1 < _lineStarts.size() ? _lineStarts.at(line + 1) : body().size();
}

qsizetype YamlSource::lineStop(qsizetype line) const
{
    qsizetype stop = lineNext(line);
    const QByteArrayView text = body();
    // Comparing with the line's start keeps an empty line from giving up a byte of the line before
    // it. "\r" is tested on its own, so files with mixed line ends work: "a\r\n" stops at 1.
    if (stop > lineStart(line) && text.at(stop - 1) == '\n')
        --stop;
    if (stop > lineStart(line) && text.at(stop - 1) == '\r')
        --stop;
    return stop;
}

QByteArrayView YamlSource::line(qsizetype line) const
{
    return body().sliced(lineStart(line), lineStop(line) - lineStart(line));
}

bool YamlSource::isBlankOrComment(qsizetype index) const
{
    const QByteArrayView text = line(index);
    for (const char c : text) {
        if (isBlank(c))
            continue;
        return c == '#';
    }
    return true;
}

qsizetype YamlSource::lastContentLine(qsizetype first, qsizetype last) const
{
    for (qsizetype index = last; index > first; --index) {
        if (!isBlankOrComment(index))
            return index;
    }
    return first;
}

ScalarStyle scalarStyleAt(QByteArrayView text, qsizetype offset)
{
    // An alias such as *name also comes out as Plain.
    offset = skipNodeProperties(text, offset);
    if (offset >= text.size())
        return ScalarStyle::Plain;
    switch (text.at(offset)) {
    case '"': return ScalarStyle::DoubleQuoted;
    case '\'': return ScalarStyle::SingleQuoted;
    case '|': return ScalarStyle::Literal;
    case '>': return ScalarStyle::Folded;
    default: return ScalarStyle::Plain;
    }
}

qsizetype skipNodeProperties(QByteArrayView text, qsizetype offset)
{
    // Loops because an anchor and a tag may both be present, in either order. Line breaks are not
    // crossed: when the value is on the next line, the result points at the break.
    while (offset < text.size() && (text.at(offset) == '&' || text.at(offset) == '!')) {
        while (offset < text.size() && !isBlank(text.at(offset)) && text.at(offset) != '\n' && text.at(offset) != '\r')
            ++offset;
        while (offset < text.size() && isBlank(text.at(offset)))
            ++offset;
    }
    return offset;
}

qsizetype scalarEnd(QByteArrayView text, qsizetype offset, bool key)
{
    qsizetype at = skipNodeProperties(text, offset);
    if (at >= text.size())
        return at;
    const char first = text.at(at);
    if (first == '"' || first == '\'') {
        for (++at; at < text.size(); ++at) {
            const char c = text.at(at);
            // Skips the escaped character, so \" does not end the scalar.
            if (first == '"' && c == '\\') {
                ++at;
            } else if (c == first) {
                // Two single quotes in a row stand for one quote inside the text, so 'it''s' ends
                // at its last quote.
                if (first == '\'' && at + 1 < text.size() && text.at(at + 1) == '\'') {
                    ++at;
                    continue;
                }
                return at + 1;
            }
        }
        return at;
    }
    // Follows the last character that is not a blank, so "a b  # note" ends at 3, without the
    // blanks before the comment.
    qsizetype end = at;
    for (; at < text.size(); ++at) {
        const char c = text.at(at);
        if (c == '\n' || c == '\r')
            break;
        if (c == '#' && at > 0 && isBlank(text.at(at - 1)))
            break;
        if (key && c == ':' && (at + 1 == text.size() || isBlank(text.at(at + 1)) || text.at(at + 1) == '\n' || text.at(at + 1) == '\r'))
            break;
        if (!isBlank(c))
            end = at + 1;
    }
    return end;
}

qsizetype flowEnd(QByteArrayView text, qsizetype offset)
{
    int depth = 0;
    for (qsizetype at = offset; at < text.size(); ++at) {
        const char c = text.at(at);
        if (c == '"' || c == '\'') {
            // Jumps over quoted text so that brackets in it are not counted; minus one because the
            // loop steps forward again.
            at = scalarEnd(text, at, false) - 1;
        } else if (c == '#' && at > 0 && isBlank(text.at(at - 1))) {
            while (at < text.size() && text.at(at) != '\n')
                ++at;
        } else if (c == '[' || c == '{') {
            ++depth;
        } else if (c == ']' || c == '}') {
            // From the opening brace of "{a: [1, 2]}" the depth goes 1, 2, 1, 0 and the result is
            // 11. The offset has to be at an opening bracket for the count to work.
            if (--depth == 0)
                return at + 1;
        }
    }
    return -1;
}

bool readsAsPlainString(const std::string &parsed, bool inFlow)
{
    // Has to come first: it turns away the empty string, on which front() and back() below would
    // be undefined.
    if (readsAsOtherThanString(parsed))
        return false;
    if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(parsed.front()) != std::string_view::npos)
        return false;
    // YAML drops blanks around a plain scalar, and a colon at the end would make it a key.
    if (isBlank(parsed.front()) || isBlank(parsed.back()) || parsed.back() == ':')
        return false;
    for (std::size_t at = 0; at < parsed.size(); ++at) {
        const char c = parsed[at];
        if ((c >= 0 && c < 0x20) || c == 0x7f)
            return false;
        // Written plain, "a: b" would read as a map, and "a #b" would lose everything from the "#"
        // on.
        if (c == ':' && at + 1 < parsed.size() && isBlank(parsed[at + 1]))
            return false;
        if (c == '#' && at > 0 && isBlank(parsed[at - 1]))
            return false;
        if (inFlow && std::string_view(",[]{}").find(c) != std::string_view::npos)
            return false;
    }
    return true;
}

QByteArray scalarText(const QString &value, const std::string &parsed, ScalarStyle wanted, qsizetype indent,
    QByteArrayView lineEnd)
{
    const QByteArray utf8 = value.toUtf8();
    const bool multiline = utf8.contains('\n');
    // A value with line breaks goes this way whatever style is wanted: "a\nb" asked for as Plain
    // is written as a literal block. One that no block can hold, such as " a\nb", ends up
    // double-quoted on one line.
    if (wanted == ScalarStyle::Literal || wanted == ScalarStyle::Folded || multiline) {
        // A folded value keeps its style only where folding gives it back; else it is literal.
        if (wanted == ScalarStyle::Folded) {
            if (auto text = blockText(utf8, true, indent, lineEnd))
                return *text;
        }
        if (wanted != ScalarStyle::Plain || multiline) {
            if (auto text = blockText(utf8, false, indent, lineEnd))
                return *text;
        }
        return doubleQuoted(utf8);
    }
    if (wanted == ScalarStyle::Plain && !parsed.empty() && readsAsPlainString(parsed, false))
        return utf8;
    // Single quotes have no escapes besides the doubled quote, so a value with control characters
    // goes on to double quotes.
    if (wanted == ScalarStyle::SingleQuoted && !hasControl(utf8, false))
        return '\'' + QByteArray(utf8).replace('\'', "''") + '\'';
    return doubleQuoted(utf8);
}
