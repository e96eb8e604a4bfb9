// Whether the document holds a password field a person could type into: enabled, writable,
// displayed, not hidden, with a box of its own. The completion value is true or false.
(function () {
    'use strict';

    __VELMORA_FIELD_HELPERS__

    return Array.from(document.querySelectorAll('input')).some(function (input) {
        return inputType(input) === 'password' && isShown(input, true);
    });
})();
