// The desktop's programs for links: which one the freedesktop.org MIME application lists give a
// scheme (in folders of this test's own), and what may be handed to the desktop at all.
#include "platform/external_browser.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Creates the folders above the path first and replaces a file that is already there. A failed
// open marks the running test as failed but returns only from this helper.
void write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

// Stands in for the desktop's handler of a scheme.
class HandlerSpy : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    // QDesktopServices finds this slot by its name, given as a string in whatReachesTheDesktop(),
    // so a rename would not be caught when compiling.
    void open(const QUrl &url) { opened.append(url); }
};

class TestExternalBrowser : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void programOfAScheme_data();
    void programOfAScheme();
    void whatReachesTheDesktop_data();
    void whatReachesTheDesktop();

private:
    // Holds the desktop and list files for the whole run; they are deleted together with the test
    // object.
    QTemporaryDir _dir;
};

// Runs once before the tests. It points the XDG variables at folders below _dir, so that the
// outcome rests on the files written here and not on the programs of the machine.
void TestExternalBrowser::initTestCase()
{
    QVERIFY(_dir.isValid());
    qputenv("XDG_CONFIG_HOME", _dir.filePath(u"config"_s).toUtf8());
    qputenv("XDG_CONFIG_DIRS", _dir.filePath(u"etc"_s).toUtf8());
    qputenv("XDG_DATA_HOME", _dir.filePath(u"data"_s).toUtf8());
    qputenv("XDG_DATA_DIRS", _dir.filePath(u"share"_s).toUtf8());

    const QString applications = _dir.filePath(u"share/applications/"_s);
    // The translated name and the name of the action group are decoys: the expected answer is the
    // plain Name of the main group, "Mail Reader".
    write(applications + u"mail-reader.desktop"_s,
        "[Desktop Entry]\nType=Application\nName=Mail Reader\nName[fr]=Lecteur\nExec=mail %u\n"
        "[Desktop Action compose]\nName=Compose\n");
    write(applications + u"dialer.desktop"_s, "[Desktop Entry]\nName=Dialer\n");
    // By the desktop entry standard, Hidden=true makes an entry count as deleted even though its
    // file exists.
    write(applications + u"gone.desktop"_s, "[Desktop Entry]\nName=Gone\nHidden=true\n");
    write(applications + u"torrents.desktop"_s, "[Desktop Entry]\nName=Torrents\n");
    // The user's choice; a missing and a hidden program are passed over.
    write(_dir.filePath(u"config/mimeapps.list"_s),
        "[Added Associations]\nx-scheme-handler/tel=dialer.desktop;\n"
        "[Default Applications]\n# the user's\nx-scheme-handler/mailto=missing.desktop;gone.desktop;mail-reader.desktop;\n"
        "x-scheme-handler/sms=missing.desktop\n");
    // Only the folders' cache knows the torrent program.
    write(applications + u"mimeinfo.cache"_s, "[MIME Cache]\nx-scheme-handler/magnet=torrents.desktop;\n");
}

void TestExternalBrowser::programOfAScheme_data()
{
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<QString>("program"); // empty: none
    QTest::newRow("default application") << u"mailto"_s << u"Mail Reader"_s;
    // URL schemes ignore case while the lists hold lower case, so this row needs the same answer
    // as the one above.
    QTest::newRow("scheme in capitals") << u"MAILTO"_s << u"Mail Reader"_s;
    QTest::newRow("added association") << u"tel"_s << u"Dialer"_s;
    QTest::newRow("from the cache") << u"magnet"_s << u"Torrents"_s;
    // The only program listed for sms has no desktop file, so the search ends with nothing instead
    // of the listed file name.
    QTest::newRow("listed program not installed") << u"sms"_s << QString();
    QTest::newRow("no program") << u"oakprobe-unknown"_s << QString();
}

void TestExternalBrowser::programOfAScheme()
{
    QFETCH(QString, scheme);
    QFETCH(QString, program);
    const std::optional<QString> found = DesktopExternalBrowser().programFor(scheme);
    QCOMPARE(found.value_or(QString()), program);
    // The comparison above cannot tell a missing result from an empty name; this one demands that
    // no program is reported as nullopt.
    QCOMPARE(found.has_value(), !program.isEmpty());
}

// The rows pin down that the two entry points differ: open() passes the https address and refuses
// mailto, while openLink() does the reverse and also refuses file and velmora.
void TestExternalBrowser::whatReachesTheDesktop_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("asLink"); // openLink, otherwise open
    QTest::addColumn<bool>("reaches");
    QTest::newRow("web address") << u"https://example.invalid/"_s << false << true;
    QTest::newRow("mail link as a web address") << u"mailto:ann@example.invalid"_s << false << false;
    QTest::newRow("mail link") << u"mailto:ann@example.invalid"_s << true << true;
    QTest::newRow("web address as a link") << u"https://example.invalid/"_s << true << false;
    QTest::newRow("local file as a link") << u"file:///etc/passwd"_s << true << false;
    QTest::newRow("transfer link") << u"velmora://vault-transfer?v=1"_s << true << false;
}

void TestExternalBrowser::whatReachesTheDesktop()
{
    QFETCH(QString, url);
    QFETCH(bool, asLink);
    QFETCH(bool, reaches);
    HandlerSpy spy;
    const QStringList schemes { u"https"_s, u"mailto"_s, u"file"_s, u"velmora"_s };
    // The schemes that must be refused get the spy as well, so one that did get through would be
    // recorded here and not start a real program.
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, &spy, "open");
    DesktopExternalBrowser browser;
    const bool opened = asLink ? browser.openLink(QUrl(url)) : browser.open(QUrl(url));
    // The handlers go before the checks, because a failing QCOMPARE leaves the function at once
    // and they would stay registered after the local spy is gone.
    for (const QString &scheme : schemes)
        QDesktopServices::unsetUrlHandler(scheme);
    QCOMPARE(opened, reaches);
    // Comparing whole lists also proves that an accepted address arrives exactly once and
    // unchanged, and that a refused one never arrives.
    QCOMPARE(spy.opened, reaches ? QList<QUrl> { QUrl(url) } : QList<QUrl>());
}

// QDesktopServices belongs to Qt Gui, so this test uses the full main and not the guiless one.
QTEST_MAIN(TestExternalBrowser)
#include "tst_external_browser.moc"
