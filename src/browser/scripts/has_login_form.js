// Whether the document holds a password field a person could type into: enabled, writable,
// displayed, not hidden, with a box of its own. The completion value is true or false.
(function () {
    'use strict';
    return Array.from(document.querySelectorAll('input')).some(function (input) {
        if ((input.getAttribute('type') || '').toLowerCase() !== 'password')
            return false;
        if (input.disabled || input.readOnly)
            return false;
        const style = getComputedStyle(input);
        if (style.display === 'none' || style.visibility === 'hidden')
            return false;
        const box = input.getBoundingClientRect();
        return box.width > 0 && box.height > 0;
    });
})();
