// The first start as a person goes through it, keys typed into the real views: the setup screen
// creates the vault and opens the shell; locking shows the unlock screen; the password opens it
// again. Pictures of each step land in the gallery.
#include "app/app_scope.h"
#include "gallery.h"
#include "home/home_shell.h"
#include "services/app_storage.h"
#include "support/vault_gate_fixture.h"

#include <QCoroTask>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

OAK_GALLERY_IMPORT_PLUGINS()

using namespace Qt::StringLiterals;

namespace {
// QTest types strings into widgets only; a window gets them key by key.
void typeText(QWindow *window, const QString &text)
{
    for (const QChar c : text)
        QTest::keyClick(window, c.toLatin1());
}
} // namespace

class TestFirstStart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void setupLockUnlock()
    {
        QQuickStyle::setStyle(u"Material"_s);
        Gallery gallery;
        VaultGateFixture vault;
        // The shell without pages: this walk is about the vault, not the web.
        VaultGate gate(gallery.gateServices(vault));

        QQuickWindow window;
        window.resize(Gallery::wide);
        std::unique_ptr<QObject> root = gallery.showApp(window, &gate);
        auto *item = qobject_cast<QQuickItem *>(root.get());
        QVERIFY(item);

        gate.start();
        QTRY_COMPARE(gate.state(), VaultGate::State::Setup);
        auto snapshot = [&](const QString &step) {
            QTest::qWait(300);
            gallery.save(u"first-start"_s, step, window.grabWindow());
        };

        // Step 0: the address field has the focus; Enter continues.
        QTRY_VERIFY(window.activeFocusItem());
        typeText(&window, u"nas.local:3000"_s);
        snapshot(u"1-address"_s);
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_COMPARE(gate.setup()->step(), 1);

        // Step 1: the master password twice; Tab moves on, Enter creates.
        typeText(&window, u"a long master password"_s);
        QTest::keyClick(&window, Qt::Key_Return); // moves to the confirmation
        typeText(&window, u"a long master password"_s);
        snapshot(u"2-password"_s);
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(gate.state(), VaultGate::State::Unlocked, 10000);
        QCOMPARE(AppStorage(vault.settings).load().homeUrl, u"https://nas.local:3000/"_s);
        snapshot(u"3-shell"_s);

        // Lock from the shell's toolbar, then unlock with the password.
        QTRY_VERIFY(gate.shell());
        auto *shell = qobject_cast<HomeShell *>(gate.shell());
        QTRY_VERIFY(!shell->loading());
        auto *lockButton = item->findChild<QQuickItem *>(u"lockButton"_s);
        QVERIFY(lockButton);
        QTest::mouseClick(&window, Qt::LeftButton, {},
            lockButton->mapToScene(lockButton->boundingRect().center()).toPoint());
        QTRY_COMPARE(gate.state(), VaultGate::State::Locked);
        QTest::qWait(200);
        typeText(&window, u"wrong password"_s);
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(gate.unlock()->errorMessage(), u"Mot de passe maître incorrect."_s, 10000);
        snapshot(u"4-wrong-password"_s);
        // The refused password is selected: what is typed next replaces it.
        typeText(&window, u"a long master password"_s);
        QTest::keyClick(&window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(gate.state(), VaultGate::State::Unlocked, 10000);
        root.reset();
    }
};

OAK_GALLERY_MAIN(TestFirstStart)
#include "tst_first_start.moc"
