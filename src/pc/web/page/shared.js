// SPDX-License-Identifier: GPL-3.0-or-later
// The memory the page and the program's worker share, and what each word
// means. One SharedArrayBuffer (the page must be cross-origin isolated):
//
//   control words  Int32 ctl[Ctl.*]
//   event ring     kRingSlots events of kEventWords Int32 each, written by
//                  the page (ringWrite counts them), taken by the worker
//                  (ringRead); [kind, a, b, c], the kinds and their words
//                  as src/pc/web/page_events.h defines them (the build
//                  writes page_events.js from it, loaded before this file)
//   mailbox        the page's file changes for the worker: u32 count, then
//                  per entry u8 op, u8 area, u16 name length, u32 data
//                  length, the name (UTF-8), the data. mailState 1 while
//                  it holds a message the worker has not taken.
//   serial box     one request of the Web Serial cable at a time (see
//                  web_serial.cpp): the worker numbers it in serialRequest
//                  and sets serialState to 1; the page answers that number
//                  only, with serialValue and serialState 2 done, 3 no port,
//                  4 failed.
//
// The doorbell is incremented (and notified) after every event and every
// mail, so the worker's idle wait on it wakes for either.
'use strict';

(function (global) {
  const Ctl = Object.freeze({
    doorbell: 0,
    ringWrite: 1,
    ringRead: 2,
    mailState: 3,
    mailLength: 4,
    sleep: 5,
    serialState: 6,
    serialValue: 7,
    serialRequest: 8,
  });
  const ctlWords = 16;
  const kRingSlots = 4096;
  const kEventWords = 4;
  const ringOffset = ctlWords * 4;
  const mailOffset = ringOffset + kRingSlots * kEventWords * 4;
  const mailBytes = 4 << 20;
  const layout = Object.freeze({ ctlWords, ringOffset, mailOffset, mailBytes, totalBytes: mailOffset + mailBytes });

  global.GdsShared = Object.freeze({
    Ctl,
    kRingSlots,
    kEventWords,
    layout,
    kAreas: Object.freeze(['files', 'state']),
    MailOp: Object.freeze({ put: 1, remove: 2, clear: 3 }),
    SerialState: Object.freeze({ asked: 1, done: 2, noPort: 3, failed: 4 }),
    SerialOp: Object.freeze({ set: 1, get: 2 }),
    // getSignals() packed into serialValue.
    SerialInput: Object.freeze({ cts: 1, dsr: 2, dcd: 4, ri: 8 }),
    EventKind: global.GdsPageEvents,
  });
})(self);
