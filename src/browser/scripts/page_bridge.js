// The program's end of the page channel. It lives in the pane's isolated script world, next to
// the channel transport; the page's own scripts run in another world and can reach neither, so
// every message the program receives was posted by one of its own scripts.
(function () {
    'use strict';
    if (window.__velmoraPost)
        return;

    const pending = [];
    let bridge = null;

    // Messages posted before the channel is up wait here, in order.
    window.__velmoraPost = function (message) {
        if (bridge)
            bridge.postMessage(message);
        else
            pending.push(message);
    };

    // The answers of the program's scripts in the page's own world (script_result.js).
    document.addEventListener('velmora-script-result', function (event) {
        if (typeof event.detail !== 'string')
            return;
        let answer;
        try {
            answer = JSON.parse(event.detail);
        } catch (error) {
            return;
        }
        if (!answer || typeof answer !== 'object' || typeof answer.id !== 'number')
            return;
        const message = { source: 'velmora', action: 'scriptResult', id: answer.id, world: 'main' };
        if (answer.failed === true)
            message.failed = true;
        else if (answer.value !== undefined)
            message.value = answer.value;
        window.__velmoraPost(message);
    }, true);

    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.velmora;
        for (const message of pending.splice(0))
            bridge.postMessage(message);
    });
})();
