    // Shared by the scripts that look at login forms; pasted into each one where it says
    // __VELMORA_FIELD_HELPERS__, so every script stays one self-contained function.
    function lower(text) {
        return (text || '').toLowerCase();
    }

    function inputType(input) {
        return lower(input.getAttribute('type')) || 'text';
    }

    function autocompleteHint(input) {
        return lower(input.getAttribute('autocomplete')).trim();
    }

    // Enabled, displayed, not hidden and with a box of its own; with `writable`, not read-only
    // either: a field a person could see (and type into).
    function isShown(input, writable) {
        if (input.disabled || (writable && input.readOnly))
            return false;
        const style = getComputedStyle(input);
        if (style.display === 'none' || style.visibility === 'hidden')
            return false;
        const box = input.getBoundingClientRect();
        return box.width > 0 && box.height > 0;
    }
