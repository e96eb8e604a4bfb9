/*
 * Gives UI tests an environment in which the program's QML can be shown and photographed. One set
 * of services, with settings in a temporary directory, is installed as the application scope and
 * shared by everything the gallery loads, so a change of language or theme applies to later
 * pictures too. Single screens are drawn in a window that lasts for one call, while the whole
 * application is shown in a window owned by the caller, over a gate built from the services
 * prepared here. Failures are recorded with Qt Test and an empty value is returned, so callers
 * must check what they get.
 */
#include "gallery.h"

#include "app/app_locale.h"
#include "app/app_scope.h"
#include "app/app_theme.h"
#include "core/prompt_service.h"
#include "home/gate_shell.h"
#include "platform/package_info.h"

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

// The order of the members matters. The directory exists before the settings file inside it, and
// the scope comes after the four objects it points to. Destruction runs backwards, so the engine
// and its QML go first, while all they may refer to is still alive.
struct Gallery::Services
{
    QTemporaryDir dir;
    QSettings settings { dir.filePath(u"settings.ini"_s), QSettings::IniFormat };
    AppLocaleController locale { u"en"_s, &settings };
    AppThemeController theme { ThemeMode::light, &settings };
    PromptService prompts;
    MessageChannel messages;
    AppScope scope { &locale, &theme, &prompts, &messages };
    std::unique_ptr<QQmlEngine> engine;
};

Gallery::Gallery()
    : _services(std::make_unique<Services>())
{
    // Installed before the engine is made, so that the scope is in place by the time any QML is
    // loaded.
    AppScope::install(&_services->scope);
    _services->engine = std::make_unique<QQmlEngine>();
    _services->engine->addImportPath(u"qrc:/qt/qml"_s);
}

// Defined here because Services is complete only in this file, and the unique_ptr needs the
// complete type to delete it.
Gallery::~Gallery() = default;

void Gallery::setLanguage(const QString &code)
{
    _services->locale.change(code);
}

void Gallery::setDark(bool dark)
{
    _services->theme.change(dark ? ThemeMode::dark : ThemeMode::light);
}

QQmlEngine &Gallery::engine()
{
    return *_services->engine;
}

AppScope &Gallery::scope()
{
    return _services->scope;
}

QImage Gallery::render(
    const QUrl &url, QSize size, const QVariantMap &properties, const std::function<void()> &afterShow)
{
    QQmlComponent component(_services->engine.get(), url);
    if (component.isError()) {
        // qFail records the failure but does not leave the function, hence the explicit return
        // after each one.
        QTest::qFail(qPrintable(component.errorString()), __FILE__, __LINE__);
        return {};
    }
    // Declared before the frame and the screen, so that on an early return these two are destroyed
    // before the window that shows them.
    QQuickWindow window;
    window.resize(size);
    // Every screen sits in the brand frame, as under the program's root.
    QQmlComponent frameComponent(
        _services->engine.get(), QUrl(u"qrc:/qt/qml/Oakharbor/app/BrandFrame.qml"_s));
    std::unique_ptr<QObject> frameObject(frameComponent.create());
    auto *frame = qobject_cast<QQuickItem *>(frameObject.get());
    if (!frame) {
        QTest::qFail(qPrintable(frameComponent.errorString()), __FILE__, __LINE__);
        return {};
    }
    frame->setParentItem(window.contentItem());
    frame->setSize(size);
    // The properties are set during creation, so required ones are satisfied and bindings do not
    // first run without them.
    std::unique_ptr<QObject> object(component.createWithInitialProperties(properties));
    auto *item = qobject_cast<QQuickItem *>(object.get());
    if (!item) {
        QTest::qFail(qPrintable(u"not a visual item: "_s + component.errorString()), __FILE__, __LINE__);
        return {};
    }
    // This sets the visual parent only; the unique_ptr remains the owner.
    item->setParentItem(frame);
    item->setSize(size);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        QTest::qFail("the gallery window was never exposed", __FILE__, __LINE__);
        return {};
    }
    if (afterShow)
        afterShow();
    // Let bindings, layouts and the 200 ms theme animation settle before the picture.
    QTest::qWait(400);
    // Grabbed while the screen and its frame still exist; they are then released from the inside
    // out, before the window.
    QImage image = window.grabWindow();
    object.reset();
    frameObject.reset();
    return image;
}

VaultGate::Services Gallery::gateServices(VaultGateFixture &vault, BrowserPaneFactory panes)
{
    VaultGate::Services services = vault.services(_services->scope.strings(), &_services->prompts);
    // The closure keeps this gallery and the vault fixture by reference, so both must outlive the
    // gate. The delay and the browser hook are read when a shell is made, so a test can still set
    // them after this call.
    services.makeShell = [this, &vault, panes = std::move(panes)](VaultGate &gate) -> QObject * {
        HomeShell::Services shellServices;
        shellServices.preferences = &vault.settings;
        shellServices.strings = _services->scope.strings();
        shellServices.paneFactory = panes;
        shellServices.credentials = { &_services->prompts, &_services->messages, _services->scope.dialogs() };
        shellServices.serverSettings = { &_services->prompts, &_services->messages, _services->scope.dialogs(),
            &_services->locale, &_services->theme, &PackageInfo::current() };
        shellServices.qbittorrent.prompts = &_services->prompts;
        shellServices.hibernationDelay = hibernationDelay;
        shellServices.externalBrowser = externalBrowser;
        return makeShellForGate(gate, std::move(shellServices));
    };
    return services;
}

// The caller owns the returned root and must keep it for as long as the application is to be
// shown. It is null when loading or activation failed.
std::unique_ptr<QObject> Gallery::showApp(QQuickWindow &window, QObject *gate)
{
    QQmlComponent component(_services->engine.get(), QUrl(u"qrc:/qt/qml/Oakharbor/app/VelmoraApp.qml"_s));
    if (!component.isReady()) {
        QTest::qFail(qPrintable(component.errorString()), __FILE__, __LINE__);
        return {};
    }
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({ { u"vaultGate"_s, QVariant::fromValue(gate) } }));
    auto *item = qobject_cast<QQuickItem *>(root.get());
    if (!item) {
        QTest::qFail(qPrintable(component.errorString()), __FILE__, __LINE__);
        return {};
    }
    item->setParentItem(window.contentItem());
    item->setSize(window.size());
    // The root has no layout to size it, so it follows the window by hand. With the item as
    // context, both connections end when the root is destroyed.
    QObject::connect(
        &window, &QQuickWindow::widthChanged, item, [item, &window] { item->setSize(window.size()); });
    QObject::connect(
        &window, &QQuickWindow::heightChanged, item, [item, &window] { item->setSize(window.size()); });
    window.show();
    window.requestActivate();
    if (!QTest::qWaitForWindowActive(&window)) {
        QTest::qFail("the window never became active", __FILE__, __LINE__);
        return {};
    }
    return root;
}

QString Gallery::save(const QString &name, const QString &variant, const QImage &image)
{
    QDir().mkpath(QStringLiteral(OAK_GALLERY_DIR));
    // For example, the name "home" and the variant "dark" give "home-dark.png" in the gallery
    // directory. An existing picture of that name is overwritten.
    const QString path = QStringLiteral(OAK_GALLERY_DIR) % u'/' % name % u'-' % variant % u".png"_s;
    if (!image.save(path))
        QTest::qFail(qPrintable(u"could not write "_s + path), __FILE__, __LINE__);
    // The path is returned even when writing failed; the recorded failure is then the only sign.
    return path;
}
