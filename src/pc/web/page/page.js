// SPDX-License-Identifier: GPL-3.0-or-later
// The page around the program: starts gdsedit in its worker, paints its
// pictures on the canvas at the largest whole scale that fits, hands it the
// mouse and the keyboard, plays its beeps and lets the user change cables.
// Its files are storage.js's, the serial adapter serial.js's, working
// offline offline.js's.
//
// Settings come from the page's address, named as the desktop program's
// environment variables (?GDS_CABLE=none&GDS_SIM_CHIP=18), plus arg=M for
// the first command-line parameter.
'use strict';

(function () {
  const { Ctl, kRingSlots, kEventWords, layout, kAreas, EventKind } = self.GdsShared;
  const kWidth = 640;
  const kHeight = 480;
  const kSimFile = '/state/chip.cells';

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const context = canvas.getContext('2d', { alpha: false });
  const image = context.createImageData(kWidth, kHeight);
  const pixels32 = new Uint32Array(image.data.buffer);
  const palette = new Uint32Array(16);

  // What tests and benchmarks look at.
  const observed = {
    firstFrameMs: null,
    frames: 0,
    running: false,
    exitCode: null,
    console: [],
    busy: [],
    files: { files: new Map(), state: new Map() },
    storage: '',
    // What the program last said of itself: unsaved changes, what has its
    // screen ('editor', 'dialog', 'command'), whether its focus is shown.
    activity: { unsaved: false, owner: 'editor', focusShown: false },
    version: '',
  };
  self.gdsPage = observed;

  function Status(text) {
    $('status').textContent = text;
  }

  // --- settings from the address

  const query = new URLSearchParams(location.search);
  const env = {};
  for (const [name, value] of query) if (name.startsWith('GDS_')) env[name] = value;
  if (!('GDS_SIM_FILE' in env)) env.GDS_SIM_FILE = kSimFile;
  // After the program's name, which Emscripten gives as argv[0] itself.
  const args = query.has('arg') ? [query.get('arg')] : [];
  const forcedScale = Number(query.get('GDS_SCALE')) || 0;

  // --- the shared memory

  const shared = new SharedArrayBuffer(layout.totalBytes);
  const ctl = new Int32Array(shared, 0, layout.ctlWords);
  const ring = new Int32Array(shared, layout.ringOffset, kRingSlots * kEventWords);
  const mailbox = new Uint8Array(shared, layout.mailOffset, layout.mailBytes);

  function Ring() {
    Atomics.add(ctl, Ctl.doorbell, 1);
    Atomics.notify(ctl, Ctl.doorbell);
  }

  // Room is kept for presses and keys: moves are the first to go when the
  // program is busy for long.
  function PushEvent(kind, a, b, c) {
    const write = Atomics.load(ctl, Ctl.ringWrite);
    const free = kRingSlots - (write - Atomics.load(ctl, Ctl.ringRead));
    if (free <= 0 || (kind === EventKind.move && free < 256)) return;
    const slot = (write % kRingSlots) * kEventWords;
    ring[slot] = kind;
    ring[slot + 1] = a | 0;
    ring[slot + 2] = b | 0;
    ring[slot + 3] = c | 0;
    Atomics.store(ctl, Ctl.ringWrite, write + 1);
    Ring();
  }

  // Mail waits its turn: one message in the box at a time.
  const mailQueue = [];
  function SendMail(entries) {
    mailQueue.push(entries);
    DeliverMail();
  }
  function DeliverMail() {
    if (mailQueue.length === 0 || !observed.running) return;
    if (Atomics.load(ctl, Ctl.mailState) !== 0) {
      setTimeout(DeliverMail, 20);
      return;
    }
    const entries = mailQueue.shift();
    const encoder = new TextEncoder();
    const view = new DataView(shared, layout.mailOffset, layout.mailBytes);
    let at = 4;
    let count = 0;
    for (const entry of entries) {
      const name = encoder.encode(entry.name || '');
      const data = entry.data || new Uint8Array(0);
      if (at + 8 + name.length + data.length > layout.mailBytes) break;
      view.setUint8(at, entry.op);
      view.setUint8(at + 1, kAreas.indexOf(entry.area));
      view.setUint16(at + 2, name.length, true);
      view.setUint32(at + 4, data.length, true);
      mailbox.set(name, at + 8);
      mailbox.set(data, at + 8 + name.length);
      at += 8 + name.length + data.length;
      ++count;
    }
    view.setUint32(0, count, true);
    Atomics.store(ctl, Ctl.mailLength, at);
    Atomics.store(ctl, Ctl.mailState, 1);
    Ring();
    if (mailQueue.length > 0) setTimeout(DeliverMail, 20);
  }

  // --- the page's files and the serial adapter

  const files = self.GdsStorage.Create({ observed, status: Status, sendMail: SendMail });
  const serial = self.GdsSerial.Create({ ctl, observed, status: Status });

  // --- the screen

  let scale = 1;
  function Layout() {
    const bar = $('bar').getBoundingClientRect().height;
    const ratio = window.devicePixelRatio || 1;
    // Whole device pixels per canvas pixel keep every pixel sharp.
    const fit = Math.floor(Math.min((window.innerWidth * ratio) / kWidth, ((window.innerHeight - bar) * ratio) / kHeight));
    scale = forcedScale >= 1 && forcedScale <= 8 ? forcedScale : Math.max(1, fit);
    canvas.style.width = (kWidth * scale) / ratio + 'px';
    canvas.style.height = (kHeight * scale) / ratio + 'px';
    observed.scale = scale;
  }
  window.addEventListener('resize', Layout);

  function Paint(indices) {
    for (let i = 0; i < indices.length; ++i) pixels32[i] = palette[indices[i] & 15];
    context.putImageData(image, 0, 0);
  }

  // --- the speaker

  const speaker = { context: null, oscillator: null, gain: null };
  function Tone(hz) {
    if (hz === 0) {
      if (speaker.gain) speaker.gain.gain.value = 0;
      return;
    }
    if (!speaker.context) {
      if (!self.AudioContext) return;
      speaker.context = new AudioContext();
      speaker.oscillator = speaker.context.createOscillator();
      speaker.oscillator.type = 'square';
      speaker.gain = speaker.context.createGain();
      speaker.gain.gain.value = 0;
      speaker.oscillator.connect(speaker.gain).connect(speaker.context.destination);
      speaker.oscillator.start();
    }
    speaker.oscillator.frequency.value = hz;
    speaker.gain.gain.value = 0.08;
  }
  // Browsers start sound only after the user did something on the page.
  function WakeSpeaker() {
    if (speaker.context && speaker.context.state === 'suspended') speaker.context.resume();
  }

  // --- mouse and keyboard

  function CanvasPoint(event) {
    const box = canvas.getBoundingClientRect();
    const x = Math.floor(((event.clientX - box.left) * kWidth) / box.width);
    const y = Math.floor(((event.clientY - box.top) * kHeight) / box.height);
    return [Math.min(kWidth - 1, Math.max(0, x)), Math.min(kHeight - 1, Math.max(0, y))];
  }
  const kButtons = { 0: 0, 2: 1, 1: 2 };  // browser button -> driver button

  canvas.addEventListener('pointermove', (event) => {
    const [x, y] = CanvasPoint(event);
    PushEvent(EventKind.move, x, y, 0);
  });
  canvas.addEventListener('pointerdown', (event) => {
    WakeSpeaker();
    if (!(event.button in kButtons)) return;
    canvas.setPointerCapture(event.pointerId);
    const [x, y] = CanvasPoint(event);
    PushEvent(EventKind.buttonDown, x, y, kButtons[event.button]);
    event.preventDefault();
  });
  canvas.addEventListener('pointerup', (event) => {
    if (!(event.button in kButtons)) return;
    const [x, y] = CanvasPoint(event);
    PushEvent(EventKind.buttonUp, x, y, kButtons[event.button]);
  });
  canvas.addEventListener('contextmenu', (event) => event.preventDefault());

  // The program's Ctrl shortcuts (ui/shortcuts.cpp): the page keeps them
  // from the browser where the browser lets it (Ctrl+Z, Ctrl+Y, Ctrl+S,
  // Ctrl+O among them); the others are in the key list.
  const kShortcutLetters = new Set('rpeniosldqzy');
  const kMods = { ctrl: 1, shift: 2, alt: 4 };  // as the program's key_mod
  function Mods(event) {
    const altGraph = event.getModifierState && event.getModifierState('AltGraph');
    return (event.ctrlKey && !altGraph ? kMods.ctrl : 0) | (event.shiftKey ? kMods.shift : 0) |
           (event.altKey && !altGraph ? kMods.alt : 0);
  }
  function IsShortcut(event) {
    const letter = /^Key([A-Z])$/.exec(event.code || '');
    return event.ctrlKey && !event.altKey && !event.metaKey && letter !== null &&
           kShortcutLetters.has(letter[1].toLowerCase());
  }
  function SendKeys(codes, mods) {
    if (codes.length === 2) PushEvent(EventKind.extendedKey, codes[1], mods, 0);
    if (codes.length === 1) PushEvent(EventKind.key, codes[0], mods, 0);
  }

  // Out of the canvas, to the page's controls: a keyboard user is never
  // kept in it.
  function LeaveCanvas() {
    $('keys').querySelector('summary').focus();
  }

  // Tab and the arrows are the program's only while the canvas has the
  // focus; a click on it gives it the focus.
  canvas.addEventListener('keydown', (event) => {
    if (!observed.running) return;
    WakeSpeaker();
    if (event.key === 'F6') {
      event.preventDefault();
      LeaveCanvas();
      return;
    }
    const codes = self.GdsKeys.PcKeys(event);
    SendKeys(codes, Mods(event));
    // Esc still goes to the program (it closes the help screen), and with
    // nothing of the program's own to hide it leaves the canvas.
    if (event.key === 'Escape' && observed.activity.owner === 'editor' && !observed.activity.focusShown) {
      event.preventDefault();
      LeaveCanvas();
      return;
    }
    // Keys the program takes do nothing else; the browser keeps its own
    // shortcuts (Ctrl, Meta) but for the program's.
    if (codes.length > 0 && ((!event.ctrlKey && !event.metaKey) || IsShortcut(event))) event.preventDefault();
  });
  canvas.addEventListener('pointerdown', () => canvas.focus());

  // The key list: every command of the program with its key, for the keys
  // a browser keeps for itself (Ctrl+N, Ctrl+Q, Ctrl+W ...).
  const kKeyList = [
    ['Read', 'Ctrl+R', 'r'], ['Program', 'Ctrl+P', 'p'], ['Verify', 'Ctrl+E', 'e'], ['Clear', 'Ctrl+N', 'n'],
    ['Edit ID', 'Ctrl+I', 'i'], ['Load File', 'Ctrl+O', 'o'], ['Save File', 'Ctrl+S', 's'],
    ['Pin/Label', 'Ctrl+L', 'l'], ['Device', 'Ctrl+D', 'd'], ['Quit', 'Ctrl+Q', 'q'], ['Undo', 'Ctrl+Z', 'z'],
    ['Redo', 'Ctrl+Y', 'y'], ['Help', 'F1', null],
  ];
  for (const [name, key, letter] of kKeyList) {
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = name + ' (' + key + ')';
    button.dataset.key = key;
    button.addEventListener('click', () => {
      if (!observed.running) return;
      WakeSpeaker();
      if (letter === null) {
        SendKeys([0, 59], 0);  // F1
      } else {
        SendKeys([letter.charCodeAt(0) - 96], kMods.ctrl);
      }
      $('keys').open = false;
      canvas.focus();  // where the question or prompt it opens is answered
    });
    $('key-list').append(button);
  }

  // --- the cable: which one

  // [name, label], in the place the cable event names: the build writes
  // page_cables.js from the cable table's rows.
  const kCables = self.GdsPageCables;
  let cable = env.GDS_CABLE || 'sim';

  // Why the cable choice waits, or '' when it does not.
  function CableWaits() {
    if (!observed.running) return 'the program is not running';
    if (observed.activity.owner === 'dialog') return 'waits while a question or notice is open';
    if (observed.activity.owner === 'command') return 'waits while a device command runs';
    return '';
  }

  // Another cable is swapped in by the program between its commands: the
  // design, its file name, its changed flag and its undo steps all stay.
  function ChooseCable(name) {
    if (CableWaits() !== '' || name === cable) return;
    PushEvent(EventKind.cable, kCables.findIndex(([n]) => n === name), 0, 0);
    cable = name;
    env.GDS_CABLE = name;
    const next = new URLSearchParams(location.search);
    next.set('GDS_CABLE', name);
    history.replaceState(null, '', '?' + next.toString());
    ShowCable();
  }

  function ShowCable() {
    const box = $('cable');
    const waits = CableWaits();
    box.replaceChildren('Cable: ');
    box.setAttribute('aria-disabled', waits !== '' ? 'true' : 'false');
    for (const [name, label] of kCables) {
      if (name === cable) {
        const current = document.createElement('b');
        current.textContent = label;
        box.append(current, ' ');
        continue;
      }
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'cable-choice';
      button.dataset.cable = name;
      button.textContent = label;
      button.disabled = waits !== '';
      button.addEventListener('click', () => ChooseCable(name));
      box.append(button, ' ');
    }
    // Its room in the bar is kept while it says nothing (index.html).
    $('cable-waits').textContent = waits !== '' && observed.running ? '(' + waits + ')' : '';
    serial.Offer(cable === 'serial');
  }
  ShowCable();  // in the bar from the first picture on, greyed until the program runs

  // --- the program

  function OnMessage(message) {
    switch (message.t) {
      case 'open':
        for (let i = 0; i < 16; ++i) {
          const rgb = message.palette[i];
          // ImageData is RGBA in memory: little-endian words read ABGR.
          palette[i] = 0xff000000 | ((rgb & 0xff) << 16) | (rgb & 0xff00) | ((rgb >> 16) & 0xff);
        }
        $('text').hidden = true;
        canvas.hidden = false;
        Layout();
        canvas.focus();
        break;
      case 'frame':
        Paint(message.pixels);
        canvas.style.cursor = message.pointerVisible ? 'default' : 'none';
        ++observed.frames;
        // From the start of the visit (the navigation), as the user waits.
        if (observed.firstFrameMs === null) observed.firstFrameMs = performance.now();
        break;
      case 'close':
        canvas.hidden = true;
        $('text').hidden = false;
        break;
      case 'tone':
        Tone(message.hz);
        break;
      case 'console':
        observed.console.push(message.text);
        $('text').textContent += message.text + '\n';
        if (message.error) Status(message.text);
        (message.error ? console.warn : console.log)(message.text);
        break;
      case 'file':
        files.Mirror(message.area, message.op, message.name, message.data);
        break;
      case 'serial':
        serial.Request(message);
        break;
      case 'busy':
        observed.busy.push(message.stretch);
        break;
      case 'activity':
        observed.activity = message.activity;
        ShowCable();
        break;
      case 'title':
        document.title = message.text;
        break;
      case 'exit':
        observed.running = false;
        ShowCable();
        observed.exitCode = message.code;
        canvas.hidden = true;
        $('text').hidden = false;
        if (message.why) $('text').textContent += message.why + '\n';
        $('again').hidden = false;
        break;
      default:
        break;
    }
  }

  async function Start() {
    Layout();
    if (await self.GdsOffline.TakeOffline(observed)) return;
    if (!self.crossOriginIsolated) {
      Status('The page must be served cross-origin isolated (the headers Cross-Origin-Opener-Policy: same-origin ' +
             'and Cross-Origin-Embedder-Policy: require-corp) for the program to run.');
      return;
    }
    const kept = await files.Open();
    const worker = new Worker('worker.js');
    worker.onmessage = (event) => OnMessage(event.data);
    worker.onerror = (event) => Status('The program could not start: ' + event.message);
    observed.running = true;
    ShowCable();
    worker.postMessage({ shared, files: kept, env, args });
    DeliverMail();
  }

  // Leaving the page ends the program without its Quit question: the
  // browser asks instead, but only when something would be lost, unsaved
  // changes or a device command cut short.
  window.addEventListener('beforeunload', (event) => {
    const activity = observed.activity;
    if (!observed.running || !(activity.unsaved || activity.owner === 'command')) return;
    event.preventDefault();
    event.returnValue = '';
  });

  $('again').addEventListener('click', () => location.reload());
  document.body.classList.remove('filling');  // the bar's every line has its place now
  Start();
})();
