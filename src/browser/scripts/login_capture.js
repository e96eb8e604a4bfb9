// Reports the user's activity and the logins the user submits. Runs in the pane's isolated world:
// the page cannot read this script's state, replace what it calls, or post its messages. Only
// trusted events (made by the user, not by page scripts) count as activity or as a typed password.
(function () {
    'use strict';
    if (window.__velmoraLoginCaptureInstalled)
        return;
    window.__velmoraLoginCaptureInstalled = true;

    const post = window.__velmoraPost;
    const activityIntervalMs = 1000;
    const submitClickDelayMs = 250;

    const sentFingerprints = new Set();
    let lastActivity = -Infinity;
    let typedUsername = '';
    let typedPassword = '';
    let editedPasswordField = null;

    __VELMORA_FIELD_HELPERS__

    function loginScope(field) {
        return field.form || field.closest('form, [role="form"]');
    }

    // A form's named controls shadow its own methods ("querySelectorAll" as a field name), so
    // the element's methods are called from the prototype.
    function inputsOf(scope) {
        return Array.from(Element.prototype.querySelectorAll.call(scope, 'input'));
    }

    function reportActivity(event) {
        if (!event.isTrusted)
            return;
        const now = performance.now();
        if (now - lastActivity < activityIntervalMs)
            return;
        lastActivity = now;
        post({ source: 'velmora', action: 'activity' });
    }

    function capture(scope) {
        const passwordField = editedPasswordField;
        if (!passwordField || !scope || loginScope(passwordField) !== scope)
            return;
        const inputs = inputsOf(scope).filter(function (input) {
            return isShown(input, false);
        });
        if (!inputs.includes(passwordField) || passwordField.value !== typedPassword)
            return;
        // Sign-up and password-change forms.
        if (autocompleteHint(passwordField) === 'new-password')
            return;

        const usernameField = inputs.find(function (input) {
            const hint = autocompleteHint(input);
            return hint === 'username' || hint === 'email';
        }) || inputs.find(function (input) {
            const type = inputType(input);
            if (type === 'email')
                return true;
            return type === 'text' && /user|login|email|account/.test(lower(input.name + ' ' + input.id));
        });
        const username = (usernameField && usernameField.value) || typedUsername;
        const password = passwordField.value || typedPassword;
        if (!password || (!username && autocompleteHint(passwordField) !== 'current-password'))
            return;

        const fingerprint = location.origin + '\n' + username + '\n' + password;
        if (sentFingerprints.has(fingerprint))
            return;
        sentFingerprints.add(fingerprint);
        editedPasswordField = null;
        typedPassword = '';
        post({
            source: 'velmora',
            action: 'loginSubmitted',
            url: location.href,
            username: username,
            password: password,
        });
    }

    document.addEventListener('pointerdown', reportActivity, true);
    document.addEventListener('keydown', reportActivity, true);

    document.addEventListener('input', function (event) {
        const field = event.target;
        if (!(field instanceof HTMLInputElement))
            return;
        const type = inputType(field);
        if (type === 'password') {
            if (!event.isTrusted)
                return;
            editedPasswordField = field;
            typedPassword = field.value;
            return;
        }
        const hint = autocompleteHint(field);
        if (type === 'email' || type === 'text' || hint === 'username' || hint === 'email')
            typedUsername = field.value;
    }, true);

    document.addEventListener('submit', function (event) {
        if (event.isTrusted && event.target instanceof HTMLFormElement)
            capture(event.target);
    }, true);

    // Pages that log in by script never submit their form: a click on a submit button counts
    // once the page had a moment to settle the fields.
    document.addEventListener('click', function (event) {
        if (!event.isTrusted || !(event.target instanceof Element))
            return;
        const button = event.target.closest('button[type="submit"], input[type="submit"]');
        if (!button)
            return;
        const form = button.form || button.closest('form');
        setTimeout(function () {
            capture(form);
        }, submitClickDelayMs);
    }, true);

    document.addEventListener('keydown', function (event) {
        if (event.isTrusted && event.key === 'Enter' && editedPasswordField)
            capture(loginScope(editedPasswordField));
    }, true);
})();
