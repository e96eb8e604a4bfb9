#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include "app/app_locale.h"
#include "app/app_strings.h"
#include "app/app_theme.h"
#include "app/oakharbor_brand.h"
#include "core/dialog_host.h"
#include "core/prompt_service.h"

class QJSEngine;
class QQmlEngine;

// What every view may reach: the language and theme controllers, the text catalogue, the
// brand colours, the prompt service, the short-message channel and the dialog host. `main` (or
// a test) builds one and installs it before the first QML engine asks for the `App` singleton.
//
// `strings` and `brand` notify whenever the language or the theme change, so a binding such
// as `text: App.strings.text("close")` is evaluated again in the new language.
class AppScope : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(App)
    QML_SINGLETON
    Q_PROPERTY(AppStrings *strings READ strings NOTIFY stringsChanged)
    Q_PROPERTY(AppLocaleController *locale READ locale CONSTANT)
    Q_PROPERTY(AppThemeController *theme READ theme CONSTANT)
    Q_PROPERTY(BrandTheme brand READ brand NOTIFY brandChanged)
    Q_PROPERTY(PromptService *prompts READ prompts CONSTANT)
    Q_PROPERTY(MessageChannel *messages READ messages CONSTANT)
    Q_PROPERTY(DialogHost *dialogs READ dialogs CONSTANT)
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(int modalDepth READ modalDepth NOTIFY modalDepthChanged)

public:
    AppScope(AppLocaleController *locale, AppThemeController *theme, PromptService *prompts,
             MessageChannel *messages, QObject *parent = nullptr);
    ~AppScope() override;

    // The QML engine takes the installed scope; it stays owned by C++.
    static AppScope *create(QQmlEngine *, QJSEngine *engine);
    static void install(AppScope *scope);

    [[nodiscard]] AppStrings *strings() const { return _strings; }
    [[nodiscard]] AppLocaleController *locale() const { return _locale; }
    [[nodiscard]] AppThemeController *theme() const { return _theme; }
    [[nodiscard]] BrandTheme brand() const;
    [[nodiscard]] PromptService *prompts() const { return _prompts; }
    [[nodiscard]] MessageChannel *messages() const { return _messages; }
    // The one host of the dialogs that controllers show (the vault dialog and its editor).
    [[nodiscard]] DialogHost *dialogs() const { return _dialogs; }
    [[nodiscard]] QString version() const;
    // How many dialogs and questions are open above the window. A tooltip shown before the number
    // grew belongs to a control that is now covered, and goes away.
    [[nodiscard]] int modalDepth() const { return _modalDepth; }

Q_SIGNALS:
    void stringsChanged();
    void brandChanged();
    void modalDepthChanged();

private:
    // One more layer until `shown` emits `closed` or is deleted.
    template<typename Shown>
    void _pushModal(Shown *shown, void (Shown::*closed)(), bool alreadyClosed);

    AppLocaleController *_locale;
    AppThemeController *_theme;
    AppStrings *_strings;
    PromptService *_prompts;
    MessageChannel *_messages;
    DialogHost *_dialogs;
    int _modalDepth = 0;
};
