// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's key events as PC key codes, as the program reads them:
// characters by their Latin-1 code, Enter 13, Esc 27, Backspace 8, Tab 9,
// Ctrl+letter 1..26, extended keys as [0, scan code]. The character comes
// from event.key, so the user's keyboard layout holds; keys without a
// character come from their names.
'use strict';

(function (global) {
  const kScan = {
    ArrowUp: 72, ArrowDown: 80, ArrowLeft: 75, ArrowRight: 77,
    Home: 71, End: 79, PageUp: 73, PageDown: 81, Insert: 82, Delete: 83,
  };
  const kFunction = { base: 59, shift: 84, ctrl: 94, alt: 104 };        // F1..F10
  const kFunctionHigh = { base: 133, shift: 135, ctrl: 137, alt: 139 };  // F11, F12
  const kShiftTab = 15;
  const kAlt1 = 120;  // Alt+1..Alt+9 are 120..128, Alt+0 129
  // Scan codes of the letter keys a..z.
  const kLetterScan = [30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                       49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44];

  // The codes for one keydown, or [] when the key means nothing to a PC
  // program (or is the desktop's: anything with the Meta key).
  function PcKeys(event) {
    const key = event.key;
    const altGraph = event.getModifierState && event.getModifierState('AltGraph');
    const ctrl = event.ctrlKey && !altGraph;
    const alt = event.altKey && !altGraph;
    if (event.metaKey || event.isComposing) return [];
    switch (key) {
      case 'Enter': return [13];
      case 'Escape': return [27];
      case 'Backspace': return [8];
      case 'Tab': return event.shiftKey ? [0, kShiftTab] : [9];
      default: break;
    }
    if (key in kScan) return [0, kScan[key]];
    const f = /^F([0-9]{1,2})$/.exec(key);
    if (f) {
      const n = Number(f[1]);
      if (n < 1 || n > 12) return [];
      const table = n <= 10 ? kFunction : kFunctionHigh;
      const base = alt ? table.alt : ctrl ? table.ctrl : event.shiftKey ? table.shift : table.base;
      return [0, base + (n <= 10 ? n - 1 : n - 11)];
    }
    // Letters and digits with a modifier, by the physical key.
    const letter = /^Key([A-Z])$/.exec(event.code || '');
    if (letter && (ctrl || alt)) {
      const index = letter[1].charCodeAt(0) - 65;
      if (alt && !ctrl) return [0, kLetterScan[index]];
      if (ctrl && !alt) return [index + 1];
      return [];
    }
    const digit = /^Digit([0-9])$/.exec(event.code || '');
    if (digit && alt && !ctrl) {
      const d = Number(digit[1]);
      return [0, kAlt1 + (d === 0 ? 9 : d - 1)];
    }
    if (ctrl || alt) return [];
    // One character: printable ASCII and the printable half of Latin-1.
    if ([...key].length === 1) {
      const c = key.codePointAt(0);
      if ((c >= 32 && c < 127) || (c >= 160 && c <= 255)) return [c];
    }
    return [];
  }

  global.GdsKeys = Object.freeze({ PcKeys });
})(self);
