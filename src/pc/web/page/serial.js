// SPDX-License-Identifier: GPL-3.0-or-later
// The serial cable's adapter (Web Serial): the bar's Choose serial
// adapter…, and the program's requests for the port's modem lines
// (web_serial.cpp), made on the chosen port one after the other and
// answered through the shared memory's serial box (shared.js).
'use strict';

(function (global) {
  // `ctl` is the shared memory's control words, `observed` what tests look
  // at (observed.serialOpen), `status` shows a sentence in the bar.
  function Create({ ctl, observed, status }) {
    const { Ctl, SerialState, SerialOp, SerialInput } = global.GdsShared;
    const button = document.getElementById('serial');
    // `levels`: what the program last asked the lines to be, set on a port
    // as soon as it is opened.
    const serial = { port: null, chain: Promise.resolve(), levels: null };

    button.addEventListener('click', async () => {
      let port;
      try {
        port = await navigator.serial.requestPort();
      } catch (error) {
        status(error.name === 'NotFoundError' ? 'No serial adapter was chosen.' : 'No serial adapter: ' + error.message);
        return;
      }
      // In turn with the program's requests, so that none sees half a port.
      serial.chain = serial.chain.then(async () => {
        try {
          if (serial.port) await serial.port.close().catch(() => {});
          serial.port = null;
          await port.open({ baudRate: 9600 });
          if (serial.levels) await port.setSignals(serial.levels);
        } catch (error) {
          status('The serial adapter could not be opened: ' + error.message);
          return;
        }
        serial.port = port;
        observed.serialOpen = true;
        status('Serial adapter open: the chip commands use it now.');
      });
    });
    if (navigator.serial) {
      navigator.serial.addEventListener('disconnect', (event) => {
        if (event.target !== serial.port) return;
        serial.port = null;
        observed.serialOpen = false;
        status('The serial adapter was unplugged.');
      });
    }

    // The choice of an adapter is offered while the serial cable is the
    // one in use; a browser without Web Serial says why it cannot be.
    function Offer(wanted) {
      button.hidden = !wanted || !navigator.serial;
      if (wanted && !navigator.serial) {
        status('This browser has no Web Serial, so the page cannot reach a serial adapter: ' +
               'open it in Chromium, Chrome or Edge, or use the simulated chip.');
      }
    }

    function Answer(id, state, value) {
      if (Atomics.load(ctl, Ctl.serialRequest) !== id) return;  // the program gave up on it
      Atomics.store(ctl, Ctl.serialValue, value);
      Atomics.store(ctl, Ctl.serialState, state);
      Atomics.notify(ctl, Ctl.serialState);
    }

    // One request of the program, made after those before it.
    function Request(message) {
      serial.chain = serial.chain.then(async () => {
        if (message.op === SerialOp.set) {
          serial.levels = { dataTerminalReady: message.dtr, requestToSend: message.rts, break: message.brk };
        }
        const port = serial.port;
        if (!port) {
          Answer(message.id, SerialState.noPort, 0);
          return;
        }
        try {
          let value = 0;
          if (message.op === SerialOp.set) {
            await port.setSignals(serial.levels);
          } else {
            const s = await port.getSignals();
            value = (s.clearToSend ? SerialInput.cts : 0) | (s.dataSetReady ? SerialInput.dsr : 0) |
                    (s.dataCarrierDetect ? SerialInput.dcd : 0) | (s.ringIndicator ? SerialInput.ri : 0);
          }
          Answer(message.id, SerialState.done, value);
        } catch (error) {
          status('The serial adapter failed: ' + error.message);
          Answer(message.id, SerialState.failed, 0);
        }
      });
    }

    return Object.freeze({ Offer, Request });
  }

  global.GdsSerial = Object.freeze({ Create });
})(self);
