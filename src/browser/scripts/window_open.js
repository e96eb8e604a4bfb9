// Pages get no windows of their own: window.open with a web address asks for a tab instead, and
// a blank window is a stand-in whose later address becomes a tab. This runs in the page's own
// world (the only place window.open can be replaced), so it holds nothing the page may not see:
// it only fires the "velmora-open-tab" event, which the isolated world checks and turns into a
// tab request. What it uses is taken before any page script runs.
(function () {
    'use strict';
    const nativeOpen = window.open;
    const NativeURL = URL;
    const NativeCustomEvent = CustomEvent;
    const dispatchEvent = EventTarget.prototype.dispatchEvent;
    const pageDocument = document;
    const pageLocation = location;

    function requestTab(address) {
        let url;
        try {
            url = new NativeURL(String(address), pageLocation.href);
        } catch (error) {
            return false;
        }
        if (url.protocol !== 'http:' && url.protocol !== 'https:')
            return false;
        dispatchEvent.call(pageDocument, new NativeCustomEvent('velmora-open-tab', { detail: url.href }));
        return true;
    }

    function substituteWindow() {
        let closed = false;
        function navigate(value) {
            const address = String(value);
            if (address)
                requestTab(address);
        }
        const substituteLocation = {
            get href() {
                return '';
            },
            set href(value) {
                navigate(value);
            },
            assign: navigate,
            replace: navigate,
            toString: function () {
                return '';
            },
        };
        return {
            get closed() {
                return closed;
            },
            close: function () {
                closed = true;
            },
            focus: function () {},
            blur: function () {},
            postMessage: function () {},
            get location() {
                return substituteLocation;
            },
            set location(value) {
                navigate(value);
            },
            opener: null,
        };
    }

    window.open = function open(url) {
        const address = url === undefined || url === null ? '' : String(url);
        if (address === '' || address === 'about:blank' || requestTab(address))
            return substituteWindow();
        return nativeOpen.apply(window, arguments);
    };
})();
