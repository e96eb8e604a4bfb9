/*
 * Gives QML one object for language, theme, prompts and dialogs, and counts the layers open above
 * the window. Language and theme changes are passed on as stringsChanged and brandChanged, so
 * bindings read again. Dialogs and prompts both go through _pushModal(), which raises the depth
 * and lowers it when they end. install() has to run before an engine calls create().
 */
#include "app/app_scope.h"

#include <QJSEngine>

#include "app/app_locale.h"
#include "app/app_strings.h"
#include "app/app_theme.h"
#include "core/object_wait.h"
#include "core/prompt_service.h"
#include "platform/package_info.h"

namespace {
// Does not own the scope, and turns null when the scope is deleted, so the assertion in create()
// also catches a scope that is already gone.
QPointer<AppScope> installed;
}

AppScope::AppScope(AppLocaleController *locale, AppThemeController *theme, PromptService *prompts,
                   MessageChannel *messages, QObject *parent)
    : QObject(parent)
    , _locale(locale)
    , _theme(theme)
    , _strings(new AppStrings(locale, this))
    , _prompts(prompts)
    , _messages(messages)
    , _dialogs(new DialogHost(this))
{
    connect(locale, &AppLocaleController::codeChanged, this, &AppScope::stringsChanged);
    connect(theme, &AppThemeController::modeChanged, this, &AppScope::brandChanged);
    connect(_dialogs, &DialogHost::requested, this, [this](DialogController *dialog) {
        _pushModal(dialog, &DialogController::closed, dialog->isClosed());
    });
    connect(prompts, &PromptService::requested, this, [this](PromptRequest *request) {
        _pushModal(request, &PromptRequest::finished, request->isAnswered());
    });
}

template<typename Shown>
void AppScope::_pushModal(Shown *shown, void (Shown::*closed)(), bool alreadyClosed)
{
    // What has already closed will not announce it again, so counting it here would leave the
    // depth raised.
    if (alreadyClosed)
        return;
    ++_modalDepth;
    Q_EMIT modalDepthChanged();
    // Closing and deletion may both come; the wait ends once, and the layer goes with it.
    auto *wait = new ObjectWait;
    wait->setParent(this);
    wait->endOn(shown, closed);
    connect(wait, &ObjectWait::finished, this, [this, wait] {
        --_modalDepth;
        Q_EMIT modalDepthChanged();
        // Deleted later because the wait is still emitting the signal being handled here.
        wait->deleteLater();
    });
}

AppScope::~AppScope() = default;

AppScope *AppScope::create(QQmlEngine *, QJSEngine *engine)
{
    Q_ASSERT_X(installed, "AppScope::create", "install an AppScope before loading QML");
    QJSEngine::setObjectOwnership(installed, QJSEngine::CppOwnership);
    Q_UNUSED(engine);
    return installed;
}

void AppScope::install(AppScope *scope)
{
    installed = scope;
}

BrandTheme AppScope::brand() const
{
    return _theme->isDark() ? OakharborBrand::darkTheme() : OakharborBrand::lightTheme();
}

QString AppScope::version() const
{
    return PackageInfo::current().version();
}
