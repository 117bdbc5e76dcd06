// SPDX-License-Identifier: GPL-3.0-or-later
// The page's files: kept in the browser's own storage (one folder for the
// program's files, one for its state), or in a folder of the user's
// computer picked for this visit (Choose folder…), or in memory alone; and
// the bar's file list, Upload… and Download. What the program writes comes
// here as its worker's file messages (Mirror); what the user brings in goes
// to the program as mail.
'use strict';

(function (global) {
  const kStorageFolder = 'gdsedit';   // the page's folders in the browser's storage
  const kLargestFile = 1 << 20;       // a bigger file in a folder is left out

  // `observed` is what tests look at (observed.files, observed.storage),
  // `status` shows a sentence in the bar, `sendMail` hands entries to the
  // program in turn.
  function Create({ observed, status, sendMail }) {
    const { kAreas, MailOp } = global.GdsShared;
    const $ = (id) => document.getElementById(id);
    // One directory handle per area, or none: memory alone.
    const storage = {
      kind: 'memory',
      dirs: { files: null, state: null },
      chain: Promise.resolve(),  // writes are made one after the other
    };

    async function ReadDirectory(dir) {
      const files = [];
      for await (const [name, handle] of dir.entries()) {
        if (handle.kind !== 'file') continue;
        const file = await handle.getFile();
        if (file.size > kLargestFile) continue;
        files.push({ name, data: new Uint8Array(await file.arrayBuffer()) });
      }
      return files;
    }

    async function OpenStorage() {
      if (!navigator.storage || !navigator.storage.getDirectory) {
        status('This browser keeps no files for the page: use Upload and Download.');
        return;
      }
      try {
        const root = await navigator.storage.getDirectory();
        const top = await root.getDirectoryHandle(kStorageFolder, { create: true });
        storage.dirs.files = await top.getDirectoryHandle('files', { create: true });
        storage.dirs.state = await top.getDirectoryHandle('state', { create: true });
        storage.kind = 'browser';
      } catch (error) {
        status('The browser refused the page its storage (' + error.message + '): files last until the page closes.');
      }
    }

    function ShowStorage(text) {
      observed.storage = text;
      $('storage').textContent = text;
    }

    function ShowFiles() {
      const list = $('files');
      const chosen = list.value;
      list.replaceChildren();
      for (const name of [...observed.files.files.keys()].sort()) {
        const option = document.createElement('option');
        option.value = option.textContent = name;
        list.append(option);
      }
      if (observed.files.files.has(chosen)) list.value = chosen;
      $('download').disabled = list.options.length === 0;
    }

    // A change the program made, kept where the page keeps its files.
    function Mirror(area, op, name, data) {
      const known = observed.files[area];
      if (op === 'write') known.set(name, data);
      if (op === 'remove') known.delete(name);
      ShowFiles();
      const dir = storage.dirs[area];
      if (!dir) return;
      storage.chain = storage.chain.then(async () => {
        try {
          if (op === 'write') {
            const handle = await dir.getFileHandle(name, { create: true });
            const writable = await handle.createWritable();
            await writable.write(data);
            await writable.close();
          } else {
            await dir.removeEntry(name);
          }
        } catch (error) {
          if (error.name !== 'NotFoundError') status('Could not ' + (op === 'write' ? 'write ' : 'remove ') + name + ': ' + error.message);
        }
      });
    }

    // Opens the storage and reads what it holds: the files the program
    // starts with, as [{ area, name, data }].
    async function Open() {
      await OpenStorage();
      const files = [];
      for (const area of kAreas) {
        const dir = storage.dirs[area];
        if (!dir) continue;
        for (const file of await ReadDirectory(dir)) {
          observed.files[area].set(file.name, file.data);
          files.push({ area, name: file.name, data: file.data });
        }
      }
      ShowFiles();
      ShowStorage(storage.kind === 'browser' ? "Files: the browser's storage" : 'Files: in memory until the page closes');
      return files;
    }

    // Said at once, so that the bar has its line from the first picture on;
    // Open says it again if the browser refuses.
    ShowStorage(navigator.storage && navigator.storage.getDirectory ? "Files: the browser's storage"
                                                                    : 'Files: in memory until the page closes');

    $('download').addEventListener('click', () => {
      const name = $('files').value;
      const data = observed.files.files.get(name);
      if (!data) return;
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new Blob([data], { type: 'application/octet-stream' }));
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    });

    $('upload').addEventListener('click', () => $('upload-input').click());
    $('upload-input').addEventListener('change', async (event) => {
      const entries = [];
      for (const file of event.target.files) {
        if (file.size > kLargestFile) {
          status(file.name + ' is too large for a design file; left out.');
          continue;
        }
        const data = new Uint8Array(await file.arrayBuffer());
        Mirror('files', 'write', file.name, data);
        entries.push({ op: MailOp.put, area: 'files', name: file.name, data });
      }
      event.target.value = '';
      if (entries.length > 0) sendMail(entries);
    });

    const folderButton = $('folder');
    if (global.showDirectoryPicker) {
      folderButton.addEventListener('click', async () => {
        let dir;
        try {
          dir = await global.showDirectoryPicker({ id: 'gdsedit', mode: 'readwrite' });
        } catch (error) {
          return;  // the user said no
        }
        const files = await ReadDirectory(dir);
        storage.dirs.files = dir;
        observed.files.files = new Map(files.map((f) => [f.name, f.data]));
        ShowFiles();
        ShowStorage('Folder: ' + dir.name);
        sendMail([{ op: MailOp.clear, area: 'files' }].concat(files.map((f) => ({ op: MailOp.put, area: 'files', name: f.name, data: f.data }))));
      });
    } else {
      folderButton.hidden = true;
    }

    return Object.freeze({ Open, Mirror });
  }

  global.GdsStorage = Object.freeze({ Create });
})(self);
