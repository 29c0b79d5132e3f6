// The page around the calculator: the terminal (xterm.js, DOM renderer),
// the keys a browser keeps for itself, the printer pane, the answer file and
// the program's end. The program itself runs in zvenocal.js (WebAssembly);
// each start makes a new instance, so a restart begins from a clean state.
'use strict';

(function () {
  const COLUMNS = 80;
  const ROWS = 25;
  const FONT = '"DejaVu Sans Mono ZV", "DejaVu Sans Mono", monospace';

  // Code page 866, 80h..FFh, as text (the answer box and the output pane in
  // the raw setting).
  const CP866_HIGH =
    'АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдежзийклмноп' +
    '░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
    'рстуфхцчшщъыьэюяЁёЄєЇїЎў°∙·√№¤■\u00a0';
  const CP866_OF = new Map();
  for (let i = 0; i < 128; ++i) CP866_OF.set(CP866_HIGH[i], 0x80 + i);

  function encodeCp866(text) {
    const out = [];
    for (const ch of text) {
      const c = ch.codePointAt(0);
      if (c < 0x80) out.push(c);
      else out.push(CP866_OF.has(ch) ? CP866_OF.get(ch) : 0x3f);
    }
    return new Uint8Array(out);
  }
  function decodeCp866(bytes) {
    let s = '';
    for (const b of bytes) s += b < 0x80 ? String.fromCharCode(b) : CP866_HIGH[b - 0x80];
    return s;
  }
  const utf8Encoder = new TextEncoder();
  const utf8Decoder = new TextDecoder('utf-8');

  const $ = (id) => document.getElementById(id);
  const statusLine = $('status');

  const page = {
    term: null,
    run: null,         // the interactive run's page side
    script: null,      // the scripted run's page side
    ended: null,       // {status} once the interactive program has ended
    printerBytes: [],
    keyTimes: [],      // keydown time stamps waiting for their frame
    keyLatencies: [],  // milliseconds from a key to the frame that shows it
    firstMenuAt: null, // performance.now() when the menu was first drawn
    startedAt: null,
  };
  window.zvPage = page;

  // One turn of the browser's event loop for a long run: a message comes back
  // after the browser's own work that is due (input, drawing), and unlike a
  // timer it is not held back to 4 ms.
  const turnChannel = new MessageChannel();
  const turnWaiters = [];
  turnChannel.port1.onmessage = () => {
    const next = turnWaiters.shift();
    if (next) next();
  };

  // --- the page side of one run: what web_host.cpp calls as Module.zv --------
  function makeRun(options) {
    const run = {
      interactive: options.interactive,
      utf8: options.utf8,
      no87: options.no87,
      keys: [],
      breakPending: false,
      dead: false,
      resolve: null,
      timer: null,
      script: options.script || new Uint8Array(0),
      scriptAt: 0,
      stdout: [],
      onEnd: options.onEnd,

      pending() {
        return this.keys.length > 0 || this.breakPending;
      },
      wait(ms) {
        if (this.dead) return new Promise(() => {});
        if (ms !== 0 && this.pending()) return Promise.resolve();
        return new Promise((resolve) => {
          this.resolve = resolve;
          if (ms >= 0) this.timer = setTimeout(() => this.kick(), ms);
        });
      },
      yieldTurn() {
        if (this.dead) return new Promise(() => {});
        return new Promise((resolve) => {
          turnWaiters.push(resolve);
          turnChannel.port2.postMessage(0);
        });
      },
      kick() {
        if (this.dead || !this.resolve) return;
        const r = this.resolve;
        this.resolve = null;
        clearTimeout(this.timer);
        r();
      },
      type(bytes) {
        if (this.dead) return;
        this.keys.push(bytes);
        this.kick();
      },
      requestBreak() {
        if (this.dead) return;
        this.breakPending = true;
        this.kick();
      },
      takeKeys(pointer, size) {
        let n = 0;
        while (this.keys.length > 0 && n < size) {
          const chunk = this.keys[0];
          const take = Math.min(size - n, chunk.length);
          this.module.HEAPU8.set(chunk.subarray(0, take), pointer + n);
          n += take;
          if (take === chunk.length) this.keys.shift();
          else this.keys[0] = chunk.subarray(take);
        }
        return n;
      },
      takeBreak() {
        const b = this.breakPending;
        this.breakPending = false;
        return b;
      },
      readScript(pointer, size) {
        if (this.scriptAt >= this.script.length) return -1;
        const take = Math.min(size, this.script.length - this.scriptAt);
        this.module.HEAPU8.set(this.script.subarray(this.scriptAt, this.scriptAt + take), pointer);
        this.scriptAt += take;
        return take;
      },
      writeTerminal(bytes) {
        if (!this.dead) page.term.write(bytes);
      },
      writeStdout(bytes) {
        if (!this.dead) this.stdout.push(bytes);
      },
      writePrinter(bytes) {
        if (!this.dead) printerAppend(bytes);
      },
      ended(status) {
        if (this.dead) return;
        this.dead = true;
        this.onEnd(status);
      },
    };
    return run;
  }

  function startModule(run) {
    const module = {
      zv: run,
      print: () => {},
      printErr: (t) => console.warn(t),
      // A run-time abort (none is expected: memory is plenty) still says so.
      onAbort: (what) => {
        if (run.dead) return;
        run.dead = true;
        if (run.interactive) {
          page.ended = { status: 'aborted' };
          statusLine.textContent = 'The program stopped: ' + what + '. Press Enter or Restart to run it again.';
        } else run.onEnd('aborted');
      },
    };
    run.module = module;
    createZvenocal(module).catch((e) => {
      // A failure to load is shown, never swallowed.
      statusLine.textContent = 'The program could not start: ' + e;
    });
  }

  // --- the screen ---------------------------------------------------------
  // The font size that makes the 80 x 25 cells fill the room the window
  // leaves (the side panes go beside the screen on a wide window, below it
  // on a narrow one). The cells are measured, not guessed: two rounds.
  function fitFont() {
    const term = page.term;
    const wide = window.innerWidth >= 1000;
    const roomW = Math.max(40, window.innerWidth - 40 - (wide ? 340 : 0));
    const roomH = Math.max(25, window.innerHeight - 110);
    for (let round = 0; round < 2; ++round) {
      const cells = $('screen').querySelector('.xterm-screen');
      const rect = cells ? cells.getBoundingClientRect() : null;
      const now = term.options.fontSize;
      if (!rect || rect.width === 0 || rect.height === 0) break;
      const size = Math.max(4, Math.min(48, Math.floor(now * Math.min(roomW / rect.width, roomH / rect.height))));
      if (size === now) break;
      term.options.fontSize = size;
    }
  }

  function screenText() {
    const b = page.term.buffer.active;
    const rows = [];
    for (let y = 0; y < ROWS; ++y) {
      const line = b.getLine(b.viewportY + y);
      rows.push(line ? line.translateToString(true) : '');
    }
    return rows.join('\n');
  }
  page.screenText = screenText;
  page.cursor = () => ({ x: page.term.buffer.active.cursorX, y: page.term.buffer.active.cursorY });

  // Keys that xterm.js has no byte form for, or gives a form the PC key
  // tables read otherwise: sent as the kitty protocol's codes, which the
  // program's key decoder reads whatever the terminal said at start.
  const KITTY_KEYS = { ScrollLock: 57359, NumLock: 57360, PrintScreen: 57361, Pause: 57362 };
  function modifiers(ev) {
    return 1 + (ev.shiftKey ? 1 : 0) + (ev.altKey ? 2 : 0) + (ev.ctrlKey ? 4 : 0);
  }
  function specialKey(ev) {
    if (ev.code in KITTY_KEYS) {
      const m = modifiers(ev);
      return '\x1b[' + KITTY_KEYS[ev.code] + (m > 1 ? ';' + m : '') + 'u';
    }
    // Esc as a key of its own: the page knows it is no sequence's start,
    // so no wait tells it apart (and Esc then 5 is never taken for Alt+5).
    if (ev.key === 'Escape' && !ev.altKey) return '\x1b[27' + (modifiers(ev) > 1 ? ';' + modifiers(ev) : '') + 'u';
    // Alt with a character key as a terminal sends it (Esc, then the
    // character), the same in every browser: Firefox gives some of these
    // keys (Alt+- and Alt+=) key codes of its own that xterm.js passes over.
    if (ev.altKey && !ev.ctrlKey && !ev.metaKey && ev.key.length === 1) return '\x1b' + ev.key;
    // The PC's Ctrl+Backspace is the character 7Fh, its Ctrl+Enter 0Ah.
    if (ev.key === 'Backspace' && ev.ctrlKey && !ev.altKey) return '\x1b[127;5u';
    if (ev.key === 'Enter' && ev.ctrlKey && !ev.altKey) return '\n';
    return null;
  }
  let printScreenDown = false;
  let lastKeydown = null;

  function keyHandler(ev) {
    if (ev.type === 'keydown') lastKeydown = ev.timeStamp;
    // Print Screen often comes as a key-up alone (the system keeps the down).
    if (ev.code === 'PrintScreen') {
      if (ev.type === 'keydown') printScreenDown = true;
      else if (ev.type === 'keyup' && printScreenDown) {
        printScreenDown = false;
        return false;
      }
      if (ev.type === 'keyup') {
        sendKeys(specialKey(ev));
        ev.preventDefault();
        return false;
      }
    }
    if (ev.type !== 'keydown') return true;
    if (page.ended && ev.key === 'Enter') {
      ev.preventDefault();
      start();
      return false;
    }
    const s = specialKey(ev);
    if (s === null) return true;
    ev.preventDefault();
    // Timed as a key of its own, not as the next one xterm.js hands on.
    if (!page.ended && page.run) page.keyTimes.push(ev.timeStamp);
    lastKeydown = null;
    sendKeys(s);
    return false;
  }

  function sendKeys(text) {
    if (text === null || text === undefined) return;
    if (page.ended || !page.run) return;
    page.run.type(utf8Encoder.encode(text));
  }
  page.sendKeys = sendKeys;

  // --- the printer pane -----------------------------------------------------
  function printerAppend(bytes) {
    for (const b of bytes) page.printerBytes.push(b);
    $('printer').textContent = printerText();
  }
  // The printer gets the program's own bytes: code page 866, CR LF.
  function printerText() {
    return decodeCp866(page.printerBytes).replace(/\r\n?/g, '\n');
  }
  page.printerText = printerText;

  function download(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }

  // --- settings -------------------------------------------------------------
  function settings() {
    return {
      utf8: $('charset').value === 'utf8',
      no87: $('no87').checked ? $('no87-value').value : null,
    };
  }

  // --- the interactive run ----------------------------------------------------
  function start() {
    if (page.run) page.run.dead = true;
    page.ended = null;
    statusLine.textContent = '';
    page.term.reset();
    const s = settings();
    page.startedAt = performance.now();
    page.run = makeRun({
      interactive: true,
      utf8: s.utf8,
      no87: s.no87,
      onEnd(status) {
        page.ended = { status };
        statusLine.textContent =
          'The program has ended with exit status ' + status + '. Press Enter or Restart to run it again.';
      },
    });
    startModule(page.run);
    page.term.focus();
  }
  page.start = start;

  // --- the scripted run: the answer file as redirected input ----------------
  let scriptBytes = null;  // the dropped or opened file's bytes, until the box is edited
  function scriptInput() {
    if (scriptBytes) return scriptBytes;
    const text = $('script').value.replace(/\r?\n/g, '\r\n');
    return settings().utf8 ? utf8Encoder.encode(text) : encodeCp866(text);
  }
  function showOutput(bytes, utf8) {
    $('script-output').textContent = utf8 ? utf8Decoder.decode(bytes) : decodeCp866(bytes);
  }
  function runScript(bytes, utf8, no87) {
    if (page.script) page.script.dead = true;
    return new Promise((resolve) => {
      const run = makeRun({
        interactive: false,
        utf8,
        no87: no87 === undefined ? null : no87,
        script: bytes,
        onEnd(status) {
          const size = run.stdout.reduce((n, c) => n + c.length, 0);
          const out = new Uint8Array(size);
          let at = 0;
          for (const c of run.stdout) {
            out.set(c, at);
            at += c.length;
          }
          page.lastOutput = { bytes: out, utf8 };
          resolve({ status, output: out });
        },
      });
      page.script = run;
      startModule(run);
    });
  }
  page.runScript = runScript;
  async function runScriptFromPage() {
    const s = settings();
    $('script-status').textContent = '(running)';
    const result = await runScript(scriptInput(), s.utf8, s.no87);
    showOutput(result.output, s.utf8);
    $('script-status').textContent = '(exit status ' + result.status + ', ' + result.output.length + ' bytes)';
  }
  async function loadFile(file) {
    scriptBytes = new Uint8Array(await file.arrayBuffer());
    $('script').value = settings().utf8 ? utf8Decoder.decode(scriptBytes) : decodeCp866(scriptBytes);
  }

  // --- wiring -----------------------------------------------------------------
  async function main() {
    // The cell size is measured with the font itself, so it must be in first.
    try {
      await document.fonts.load('16px "DejaVu Sans Mono ZV"');
    } catch (e) {
      console.warn('font', e);
    }
    const term = new Terminal({
      cols: COLUMNS,
      rows: ROWS,
      fontFamily: FONT,
      fontSize: 16,
      scrollback: 0,
      cursorBlink: false,
      allowTransparency: false,
      // The PC's sixteen text colours.
      theme: {
        background: '#000000', foreground: '#aaaaaa', cursor: '#aaaaaa',
        black: '#000000', red: '#aa0000', green: '#00aa00', yellow: '#aa5500',
        blue: '#0000aa', magenta: '#aa00aa', cyan: '#00aaaa', white: '#aaaaaa',
        brightBlack: '#555555', brightRed: '#ff5555', brightGreen: '#55ff55', brightYellow: '#ffff55',
        brightBlue: '#5555ff', brightMagenta: '#ff55ff', brightCyan: '#55ffff', brightWhite: '#ffffff',
      },
    });
    page.term = term;
    term.open($('screen'));
    fitFont();
    term.attachCustomKeyEventHandler(keyHandler);
    term.onData((data) => {
      if (lastKeydown !== null) page.keyTimes.push(lastKeydown);
      lastKeydown = null;
      if (page.ended) return;
      if (page.run) page.run.type(utf8Encoder.encode(data));
    });
    term.onRender(() => {
      const now = performance.now();
      while (page.keyTimes.length > 0) page.keyLatencies.push(now - page.keyTimes.shift());
      if (page.firstMenuAt === null && screenText().includes('Вариант?')) page.firstMenuAt = now;
    });
    let resizeTimer = null;
    window.addEventListener('resize', () => {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(fitFont, 50);
    });

    const refocus = () => term.focus();
    $('key-break').addEventListener('click', () => {
      if (page.run && !page.ended) page.run.requestBreak();
      refocus();
    });
    $('key-pause').addEventListener('click', () => {
      sendKeys('\x1b[57362u');
      refocus();
    });
    $('key-echo').addEventListener('click', () => {
      sendKeys('\x1b[57361;5u');
      refocus();
    });
    $('key-ctrl-t').addEventListener('click', () => {
      sendKeys('\x14');
      refocus();
    });
    $('restart').addEventListener('click', start);
    $('screen-reader').addEventListener('change', (ev) => {
      term.options.screenReaderMode = ev.target.checked;
    });
    $('printer-save').addEventListener('click', () =>
      download('printer.txt', utf8Encoder.encode(printerText()), 'text/plain;charset=utf-8'));
    // The print style sheet shows the printer pane alone.
    $('printer-print').addEventListener('click', () => window.print());
    $('printer-clear').addEventListener('click', () => {
      page.printerBytes = [];
      $('printer').textContent = '';
    });
    $('script').addEventListener('input', () => {
      scriptBytes = null;
    });
    $('script-file').addEventListener('change', (ev) => {
      if (ev.target.files[0]) loadFile(ev.target.files[0]);
    });
    const pane = $('script-pane');
    pane.addEventListener('dragover', (ev) => ev.preventDefault());
    pane.addEventListener('drop', (ev) => {
      ev.preventDefault();
      if (ev.dataTransfer.files[0]) loadFile(ev.dataTransfer.files[0]);
    });
    $('script-run').addEventListener('click', runScriptFromPage);
    $('script-save').addEventListener('click', () => {
      if (page.lastOutput) download('output.txt', page.lastOutput.bytes, 'application/octet-stream');
    });
    start();
  }
  main();
})();
