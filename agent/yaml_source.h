#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <string>

// services.yaml as its owner wrote it, and the text the YAML parser is given.
//
// Homepage replaces {{HOMEPAGE_VAR_*}} and {{HOMEPAGE_FILE_*}} as text before it parses the file,
// so a placeholder may stand unquoted where YAML would read braces as a map. The parser is given
// each placeholder with its braces swapped for two letters that YAML reads as plain text, each as
// many bytes long as the pair of braces it replaces: every position the parser reports is then
// the same position in the owner's text. The letters are chosen among a few that the file does not
// hold, so that nothing else reads back as a placeholder.
//
// Offsets count from the first byte after a byte-order mark, as the parser's do.
class YamlSource
{
public:
    explicit YamlSource(QByteArray bytes);

    [[nodiscard]] const QByteArray &bytes() const { return _bytes; }
    // The text after the byte-order mark, placeholders as written.
    [[nodiscard]] QByteArrayView body() const { return QByteArrayView(_bytes).sliced(_bom); }
    [[nodiscard]] QByteArrayView byteOrderMark() const { return QByteArrayView(_bytes).first(_bom); }
    // The body with placeholders as stand-ins, for the parser.
    [[nodiscard]] const std::string &parserText() const { return _parserText; }
    // The line end the file uses ("\r\n" when its first line ends so), for lines written into it.
    [[nodiscard]] QByteArrayView lineEnd() const { return _crlf ? "\r\n" : "\n"; }

    // A value the parser read, with its placeholders as the owner wrote them.
    [[nodiscard]] QString restored(const std::string &parsed) const;
    // A value as the parser would read it back, placeholders as stand-ins.
    [[nodiscard]] std::string standIn(const QString &value) const;
    // Whether a value holds a placeholder.
    [[nodiscard]] static bool hasPlaceholder(const QString &value);

    [[nodiscard]] qsizetype lineCount() const { return _lineStarts.size(); }
    [[nodiscard]] qsizetype lineOf(qsizetype offset) const;
    [[nodiscard]] qsizetype lineStart(qsizetype line) const { return _lineStarts.at(line); }
    // Just past the line's end (its line break included).
    [[nodiscard]] qsizetype lineNext(qsizetype line) const;
    // Where the line's text stops, before its line break.
    [[nodiscard]] qsizetype lineStop(qsizetype line) const;
    [[nodiscard]] QByteArrayView line(qsizetype line) const;
    [[nodiscard]] qsizetype column(qsizetype offset) const { return offset - lineStart(lineOf(offset)); }
    // Blank, or only a comment.
    [[nodiscard]] bool isBlankOrComment(qsizetype line) const;
    // The last line from `first` to `last` that holds more than blanks and comments; `first` when none.
    [[nodiscard]] qsizetype lastContentLine(qsizetype first, qsizetype last) const;

private:
    QByteArray _bytes;
    qsizetype _bom = 0;
    bool _crlf = false;
    std::string _parserText;
    QByteArray _open;
    QByteArray _close;
    QList<qsizetype> _lineStarts;
};

// How a scalar is written.
enum class ScalarStyle { Plain, SingleQuoted, DoubleQuoted, Literal, Folded };

// The style of the scalar written at `offset` (after any anchor or tag).
ScalarStyle scalarStyleAt(QByteArrayView text, qsizetype offset);
// Past the anchor and tag written before a node at `offset`, and the blanks after them.
qsizetype skipNodeProperties(QByteArrayView text, qsizetype offset);
// Where a one-line scalar or alias that starts at `offset` ends; a key stops before its colon.
qsizetype scalarEnd(QByteArrayView text, qsizetype offset, bool key);
// The closing bracket that matches the one at `offset`, plus one; -1 when there is none.
qsizetype flowEnd(QByteArrayView text, qsizetype offset);

// Whether this text, written plain, reads back as this very string (YAML 1.1 and 1.2).
bool readsAsPlainString(const std::string &parsed, bool inFlow);
// `value` written for YAML in the wanted style, or the nearest one that holds it: a block style
// writes its header, then each line at `indent` columns, with `lineEnd` between them.
// `parsed` is the value as the parser will see it (placeholders as stand-ins).
QByteArray scalarText(const QString &value, const std::string &parsed, ScalarStyle wanted, qsizetype indent,
    QByteArrayView lineEnd);
