// Writes a stored login into the page's form. Values are written through the input element's
// own value setter and announced with "input" and "change" events, so page frameworks that watch
// their fields notice them. The form is not submitted. The completion value is true when a
// password field was filled.
(function (username, password) {
    'use strict';

    __VELMORA_FIELD_HELPERS__

    const inputs = Array.from(document.querySelectorAll('input')).filter(function (input) {
        return isShown(input, true);
    });
    const passwordField = inputs.find(function (input) {
        return inputType(input) === 'password';
    });
    if (!passwordField)
        return false;
    const usernameField = inputs.find(function (input) {
        const hint = autocompleteHint(input);
        return hint === 'username' || hint === 'email';
    }) || inputs.find(function (input) {
        const type = inputType(input);
        return type === 'email' || type === 'text';
    });

    const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    function write(field, value) {
        setValue.call(field, value);
        field.dispatchEvent(new Event('input', { bubbles: true }));
        field.dispatchEvent(new Event('change', { bubbles: true }));
    }

    if (usernameField)
        write(usernameField, username);
    write(passwordField, password);
    passwordField.focus();
    return true;
})(__VELMORA_USERNAME__, __VELMORA_PASSWORD__);
