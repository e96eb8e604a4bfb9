#include "platform/external_browser.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QStandardPaths>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

bool isWebScheme(const QString &scheme)
{
    return scheme == u"https"_s || scheme == u"http"_s;
}

// One group of a desktop entry or MIME application list: "key=value" lines, values unescaped
// no further (a list keeps its semicolons). Missing file or group: empty.
QHash<QString, QString> readGroup(const QString &path, QStringView group)
{
    QHash<QString, QString> entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return entries;
    bool inGroup = false;
    // Such files are small; a huge one is no desktop file.
    for (const QByteArray &raw : file.read(1 << 20).split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inGroup = line == u'[' + group + u']';
            continue;
        }
        const qsizetype equals = line.indexOf(u'=');
        if (inGroup && equals > 0)
            entries.insert(line.first(equals).trimmed(), line.sliced(equals + 1).trimmed());
    }
    return entries;
}

// The name of the application `desktopId` ("thunderbird.desktop"), if it is installed.
std::optional<QString> applicationName(const QString &desktopId)
{
    if (desktopId.isEmpty() || desktopId.contains(u'/'))
        return std::nullopt;
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId);
    if (path.isEmpty())
        return std::nullopt;
    const QHash<QString, QString> entry = readGroup(path, u"Desktop Entry");
    const QString name = entry.value(u"Name"_s);
    if (name.isEmpty() || entry.value(u"Hidden"_s) == u"true"_s)
        return std::nullopt;
    return name;
}

// The first installed application of a list of desktop ids ("a.desktop;b.desktop;").
std::optional<QString> firstInstalled(const QString &ids)
{
    for (const QString &id : ids.split(u';', Qt::SkipEmptyParts)) {
        if (auto name = applicationName(id.trimmed()))
            return name;
    }
    return std::nullopt;
}

} // namespace

bool DesktopExternalBrowser::open(const QUrl &url)
{
    // Only web addresses: this is never the way to start a program or open a local file.
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || !isWebScheme(scheme))
        return false;
    return QDesktopServices::openUrl(url);
}

std::optional<QString> DesktopExternalBrowser::programFor(const QString &scheme) const
{
    const QString mimeType = u"x-scheme-handler/"_s + scheme.toLower();
    // The lists in the order the freedesktop rules for MIME applications weigh them: the user's and the system's
    // configuration, then those of the application folders, then the folders' caches.
    QStringList lists;
    for (const QString &folder : QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation))
        lists.append(QDir(folder).filePath(u"mimeapps.list"_s));
    const QStringList applications = QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString &folder : applications)
        lists.append(QDir(folder).filePath(u"mimeapps.list"_s));
    for (QStringView group : { u"Default Applications", u"Added Associations" }) {
        for (const QString &list : std::as_const(lists)) {
            if (auto name = firstInstalled(readGroup(list, group).value(mimeType)))
                return name;
        }
    }
    for (const QString &folder : applications) {
        if (auto name = firstInstalled(readGroup(QDir(folder).filePath(u"mimeinfo.cache"_s), u"MIME Cache").value(mimeType)))
            return name;
    }
    return std::nullopt;
}

bool DesktopExternalBrowser::openLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || scheme.isEmpty() || isWebScheme(scheme) || scheme == u"file"_s || scheme == u"velmora"_s)
        return false;
    return QDesktopServices::openUrl(url);
}
