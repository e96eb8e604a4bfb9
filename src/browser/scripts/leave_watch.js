// Notes whether the page asks the user before it is left (a "beforeunload" listener), so the
// program never discards a page that would lose that question. It runs in the page's own world,
// where the listeners are, and keeps one flag the page could set itself: the most a page can do
// with it is stay in memory.
(function () {
    'use strict';
    const pageWindow = window;
    const nativeAdd = pageWindow.addEventListener;
    const marker = Symbol.for('velmora.asksBeforeLeaving');
    Object.defineProperty(pageWindow, marker, { value: false, writable: true });
    pageWindow.addEventListener = function addEventListener(type) {
        if (type === 'beforeunload')
            pageWindow[marker] = true;
        return nativeAdd.apply(this, arguments);
    };
})();
