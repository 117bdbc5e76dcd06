// SPDX-License-Identifier: GPL-3.0-or-later
// The program's thread: a dedicated worker that runs gdsedit (built by
// Emscripten as gdsedit.js and gdsedit.wasm) from start to exit. Once the
// program runs, this worker never returns to its event loop, so the page
// reaches it only through the shared memory laid out in shared.js; the
// worker posts everything else (pictures, tones, console lines, files).
//
// Files: the program sees two folders of Emscripten's in-memory file
// system, /files (its current directory: the page's storage or the folder
// the user picked) and /state (the simulated chip's cells, always the
// browser's own storage). What the program writes, renames or removes
// there is posted to the page, which mirrors it; the page's changes come
// back through the mailbox and are taken in at the program's next poll.
'use strict';

importScripts('page_events.js', 'shared.js', 'gdsedit.js');

const { Ctl, kRingSlots, kEventWords, kAreas, MailOp, SerialState, layout } = self.GdsShared;
// A page that has not answered a serial request by then never will.
const kSerialTimeoutMs = 3000;

function StartProgram(start) {
  const ctl = new Int32Array(start.shared, 0, layout.ctlWords);
  const ring = new Int32Array(start.shared, layout.ringOffset, kRingSlots * kEventWords);
  const mail = new Uint8Array(start.shared, layout.mailOffset, layout.mailBytes);
  const post = (message, transfer) => self.postMessage(message, transfer || []);

  let FS = null;
  let mirroring = false;  // off while the page's own files are written in

  // The area ('files' or 'state') and the name of a path the page keeps,
  // or null: only files directly inside the two folders are mirrored.
  function Mirrored(path) {
    for (const area of kAreas) {
      const prefix = '/' + area + '/';
      if (path.startsWith(prefix) && path.indexOf('/', prefix.length) < 0 && path.length > prefix.length) {
        return { area, name: path.slice(prefix.length) };
      }
    }
    return null;
  }

  // Changes are gathered and posted at the program's next poll, so that a
  // file written under a temporary name and renamed reaches the page once,
  // under its own name. `known` holds what the page has.
  const pending = new Map();  // path -> 'write' or 'remove'
  const known = new Set();

  function Note(path, op) {
    if (mirroring && Mirrored(path) !== null) pending.set(path, op);
  }

  function Flush() {
    for (const [path, op] of pending) {
      const at = Mirrored(path);
      let data = null;
      try {
        if (op === 'write' && FS.isFile(FS.stat(path).mode)) data = FS.readFile(path);
      } catch (e) {
        // gone again already
      }
      if (data !== null) {
        known.add(path);
        post({ t: 'file', op: 'write', area: at.area, name: at.name, data }, [data.buffer]);
      } else if (known.delete(path)) {
        post({ t: 'file', op: 'remove', area: at.area, name: at.name });
      }
    }
    pending.clear();
  }

  // Emscripten's system calls go through these FS functions; wrapping them
  // tells the page about every change, whichever way the program made it.
  function WatchFileSystem() {
    const close = FS.close;
    FS.close = (stream) => {
      const path = stream.path;
      const written = (stream.flags & 3) !== 0;  // O_WRONLY or O_RDWR
      close(stream);
      if (written && path) Note(path, 'write');
    };
    const rename = FS.rename;
    FS.rename = (from, to) => {
      const absFrom = FS.lookupPath(from).path;
      rename(from, to);
      Note(absFrom, 'remove');
      Note(FS.lookupPath(to).path, 'write');
    };
    const unlink = FS.unlink;
    FS.unlink = (path) => {
      const abs = FS.lookupPath(path).path;
      unlink(path);
      Note(abs, 'remove');
    };
  }

  function PutFile(area, name, data) {
    try {
      FS.writeFile('/' + area + '/' + name, data);
      known.add('/' + area + '/' + name);
      return true;
    } catch (e) {
      return false;
    }
  }

  function ClearArea(area) {
    const dir = '/' + area;
    for (const name of FS.readdir(dir)) {
      const path = dir + '/' + name;
      try {
        if (FS.isFile(FS.stat(path).mode)) FS.unlink(path);
        known.delete(path);
      } catch (e) {
        // left as it is
      }
    }
  }

  // The program's changes out, the page's in (as the mailbox holds them,
  // see shared.js).
  function TakeMail() {
    if (pending.size > 0) Flush();
    if (Atomics.load(ctl, Ctl.mailState) !== 1) return 0;
    const length = Atomics.load(ctl, Ctl.mailLength);
    const bytes = mail.slice(0, length);  // a copy: decoders refuse shared memory
    const view = new DataView(bytes.buffer);
    const decoder = new TextDecoder();
    let at = 0;
    let changed = 0;
    const count = view.getUint32(at, true);
    at += 4;
    mirroring = false;
    for (let i = 0; i < count; ++i) {
      const op = view.getUint8(at);
      const area = kAreas[view.getUint8(at + 1)];
      const nameLength = view.getUint16(at + 2, true);
      const dataLength = view.getUint32(at + 4, true);
      at += 8;
      const name = decoder.decode(bytes.subarray(at, at + nameLength));
      at += nameLength;
      const data = bytes.slice(at, at + dataLength);
      at += dataLength;
      if (op === MailOp.clear) ClearArea(area);
      if (op === MailOp.put && PutFile(area, name, data)) ++changed;
      if (op === MailOp.remove) {
        try {
          FS.unlink('/' + area + '/' + name);
          known.delete('/' + area + '/' + name);
          ++changed;
        } catch (e) {
          // not there
        }
      }
    }
    mirroring = true;
    Atomics.store(ctl, Ctl.mailState, 0);
    Atomics.notify(ctl, Ctl.mailState);
    return changed + 1;
  }

  const bridge = {
    openScreen: (palette) => post({ t: 'open', palette }),
    closeScreen: () => post({ t: 'close' }),
    present: (pixels, pointerVisible) => post({ t: 'frame', pixels, pointerVisible }, [pixels.buffer]),
    tone: (hz) => post({ t: 'tone', hz }),
    console: (text, error) => post({ t: 'console', text, error }),
    doorbell: () => Atomics.load(ctl, Ctl.doorbell),
    waitDoorbell: (seen, ms) => Atomics.wait(ctl, Ctl.doorbell, seen, ms),
    // A word nobody changes: the wait always runs its full time.
    block: (ms) => Atomics.wait(ctl, Ctl.sleep, 0, ms),
    nextEvent(out) {
      const read = ctl[Ctl.ringRead];
      if (read === Atomics.load(ctl, Ctl.ringWrite)) return false;
      const slot = (read % kRingSlots) * kEventWords;
      for (let i = 0; i < kEventWords; ++i) out[i] = ring[slot + i];
      Atomics.store(ctl, Ctl.ringRead, read + 1);
      return true;
    },
    takeFiles: TakeMail,
    busyStretch: (stretch) => post({ t: 'busy', stretch }),
    activity: (activity) => post({ t: 'activity', activity }),
    title: (text) => post({ t: 'title', text }),
    // One Web Serial call, made by the page; returns web_serial.cpp's
    // answer: 0 no port, 1 done, 2 failed.
    serial(op, dtr, rts, brk, out) {
      const id = Atomics.add(ctl, Ctl.serialRequest, 1) + 1;
      Atomics.store(ctl, Ctl.serialState, SerialState.asked);
      post({ t: 'serial', id, op, dtr, rts, brk });
      const deadline = performance.now() + kSerialTimeoutMs;
      let state;
      while ((state = Atomics.load(ctl, Ctl.serialState)) === SerialState.asked) {
        const left = deadline - performance.now();
        if (left <= 0) break;
        Atomics.wait(ctl, Ctl.serialState, SerialState.asked, left);
      }
      out[0] = Atomics.load(ctl, Ctl.serialValue);
      Atomics.store(ctl, Ctl.serialState, 0);
      if (state === SerialState.done) return 1;
      return state === SerialState.noPort ? 0 : 2;
    },
  };

  GdsEdit({
    arguments: start.args,
    gdsPage: bridge,
    print: (text) => post({ t: 'console', text, error: false }),
    printErr: (text) => post({ t: 'console', text, error: true }),
    preRun: [
      (module) => {
        FS = module.FS;
        for (const area of kAreas) FS.mkdir('/' + area);
        for (const file of start.files) PutFile(file.area, file.name, file.data);
        FS.chdir('/files');
        for (const [name, value] of Object.entries(start.env)) module.ENV[name] = value;
        WatchFileSystem();
        mirroring = true;
      },
    ],
    onExit: (code) => {
      Flush();
      post({ t: 'exit', code });
    },
    onAbort: (what) => post({ t: 'exit', code: -1, why: String(what) }),
  }).catch((error) => post({ t: 'exit', code: -1, why: String(error) }));
}

self.onmessage = (event) => {
  self.onmessage = null;  // one program per worker
  StartProgram(event.data);
};
