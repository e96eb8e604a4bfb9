// Answers whether the page holds a "beforeunload" handler: one added as a listener (noted by
// leave_watch.js) or set as the window's property or the body's attribute.
(function () {
    'use strict';
    return window[Symbol.for('velmora.asksBeforeLeaving')] === true || typeof window.onbeforeunload === 'function';
})();
