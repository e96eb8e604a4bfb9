// Runs one of the program's scripts and hands its value to the program. The engine's own reply
// to a script is not used: it can come back after the view that asked went away, and delivering
// it then crashes the engine.
//
// In the isolated world the answer goes straight to the page channel. The page's own world
// cannot reach the channel: there the answer goes as JSON text in a "velmora-script-result"
// event, which the page bridge passes on. The page can see or forge that event; the program
// takes it only for a script it ran in that world, and such a script only tells about the page.
(function (id, mainWorld) {
    const message = { source: 'velmora', action: 'scriptResult', id: id, world: mainWorld ? 'main' : 'isolated' };
    try {
        const value = (__VELMORA_EXPRESSION__
        );
        if (value !== undefined)
            message.value = value;
    } catch (error) {
        message.failed = true;
    }
    if (mainWorld)
        document.dispatchEvent(new CustomEvent('velmora-script-result', { detail: JSON.stringify(message) }));
    else
        window.__velmoraPost(message);
})(__VELMORA_ID__, __VELMORA_MAIN_WORLD__);
