/*
 * Puts a question between a clicked link of another program's scheme and its opening. wrap() hooks
 * the external link callback of each pane to open(), which looks up the program for the scheme,
 * asks through the prompt service and passes the link on only after a yes. The _asking flag stays
 * set across the wait for the answer, so a second link cannot start another question meanwhile.
 */
#include "home/external_links.h"

#include "app/app_strings.h"
#include "browser/address_rules.h"
#include "core/prompt_service.h"
#include "platform/external_browser.h"

using namespace Qt::StringLiterals;

ExternalLinks::ExternalLinks(Services services, QObject *parent)
    : QObject(parent)
    , _services(services)
{
}

BrowserPaneFactory ExternalLinks::wrap(BrowserPaneFactory factory)
{
    // An empty factory must stay empty: wrapped, it would look usable and fail when called.
    if (!factory)
        return factory;
    // The wrapped factory and its panes may outlive this object, hence the QPointer: afterwards a
    // click does nothing.
    return [links = QPointer(this), factory = std::move(factory)](
               const PlatformBrowserPane &configuration, QObject *parent) {
        PlatformBrowserPane withLinks = configuration;
        withLinks.onExternalLink = [links](const QUrl &url) {
            if (links)
                QCoro::connect(links->open(url), links.data(), [] {});
        };
        return factory(withLinks, parent);
    };
}

QString ExternalLinks::_text(const QString &key, const QString &name, const QString &value) const
{
    return _services.strings ? _services.strings->format(key, { { name, value } }) : key;
}

QCoro::Task<> ExternalLinks::open(QUrl url)
{
    // A page cannot stack questions by clicking on: one at a time, the others are dropped.
    if (_asking || !_services.browser || !_services.prompts || !url.isValid() || !isExternalLinkScheme(url.scheme()))
        co_return;
    const QString scheme = url.scheme().toLower();
    const std::optional<QString> program = _services.browser->programFor(scheme);
    if (!program) {
        if (_services.messages)
            _services.messages->show(_text(u"external_link_no_program"_s, u"scheme"_s, scheme + u':'));
        co_return;
    }

    PromptRequest::Question question;
    question.title = _text(u"external_link_title"_s, u"program"_s, *program);
    question.message = _services.strings
        ? _services.strings->format(u"external_link_message"_s,
              { { u"address"_s, url.toDisplayString() }, { u"program"_s, *program } })
        : u"external_link_message"_s;
    question.acceptText = u"external_link_open"_s;
    question.rejectText = u"cancel"_s;
    QPointer guard(this);
    _asking = true;
    const bool yes = co_await _services.prompts->confirm(question);
    // This object may be destroyed while the question is open; then not even _asking may be
    // touched.
    if (!guard)
        co_return;
    _asking = false;
    if (yes)
        _services.browser->openLink(url);
}
