// Homepage checks its files again when its window regains the focus: it compares their hash with
// the one it was built from and, when they changed, rebuilds its page and reloads itself. A blur
// then a focus ask for that check now, after a change made through the agent, so the dashboard
// reloads once and by itself. (A reload from outside as well made two reloads in a row, which
// hung the page's renderer on Qt WebEngine 6.4.) Runs in the page's own world, where its
// listeners are; a page that does not listen loses nothing.
(function () {
    'use strict';
    window.dispatchEvent(new Event('blur'));
    setTimeout(function () {
        window.dispatchEvent(new Event('focus'));
    }, 100);
})();
