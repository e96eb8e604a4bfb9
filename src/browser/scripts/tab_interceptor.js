// Turns links that leave the dashboard, and links and scripts that ask for a new window, into
// requests for a new tab, only while the user's activation of the page lasts. Runs in the pane's isolated world; the window-opening replacement in
// the page's own world reaches it through the "velmora-open-tab" event, which can ask for a tab
// and nothing else, no more than a link the page could click by itself.
(function () {
    'use strict';
    if (window.__velmoraTabInterceptorInstalled)
        return;
    window.__velmoraTabInterceptorInstalled = true;

    const post = window.__velmoraPost;
    const homeOrigin = __VELMORA_HOME_ORIGIN__;
    const isHome = __VELMORA_IS_HOME__;

    function requestTab(address, title) {
        // Only what the user's click or key press in this page led to: a page that opens tabs
        // of itself, on a timer or at load, gets none.
        if (!navigator.userActivation || !navigator.userActivation.isActive)
            return false;
        let url;
        try {
            url = new URL(String(address), location.href);
        } catch (error) {
            return false;
        }
        if (url.protocol !== 'http:' && url.protocol !== 'https:')
            return false;
        post({ source: 'velmora', action: 'openTab', url: url.href, title: (title || url.hostname).trim() });
        return true;
    }

    document.addEventListener('velmora-open-tab', function (event) {
        if (typeof event.detail === 'string' && event.detail)
            requestTab(event.detail, '');
    }, true);

    document.addEventListener('click', function (event) {
        if (!(event.target instanceof Element))
            return;
        const link = event.target.closest('a[href], area[href]');
        if (!link)
            return;
        let linkUrl;
        try {
            linkUrl = new URL(link.href, location.href);
        } catch (error) {
            return;
        }
        // Links of other schemes (mail, telephone) are the engine's to follow, which leaves them
        // to the program to ask about.
        if (linkUrl.protocol !== 'http:' && linkUrl.protocol !== 'https:')
            return;
        const linkOrigin = linkUrl.origin;
        const target = (link.getAttribute('target') || '').trim().toLowerCase();
        const leavesDashboard = isHome && location.origin === homeOrigin && linkOrigin !== homeOrigin;
        if (target !== '_blank' && !leavesDashboard)
            return;
        event.preventDefault();
        const text = (link.innerText || '').trim();
        requestTab(link.href, text || link.getAttribute('aria-label') || '');
    }, true);
})();
