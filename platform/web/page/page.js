// The page around the calculator: the terminal (xterm.js, DOM renderer) and
// its fit to the window or the phone, the keys a browser keeps for itself
// and the keys a phone lacks, copy and paste, the bell, the page's own words
// in two languages, the printer pane, the answer file, the program's end and
// the offline copy of the site. The program itself runs in zvenocal.js
// (WebAssembly); each start makes a new instance, so a restart begins from a
// clean state.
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
  const $$ = (selector) => Array.from(document.querySelectorAll(selector));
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
      // Redirected output in one buffer, each block copied once from the
      // program's memory; first sized for what the answer file may make
      // (some 8 times its bytes), up to 64 MB: unwritten pages cost nothing.
      stdout: new Uint8Array(Math.min(16 * (options.script ? options.script.length : 0), 1 << 26)),
      stdoutSize: 0,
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
      writeStdout(pointer, size) {
        if (this.dead) return;
        const need = this.stdoutSize + size;
        if (need > this.stdout.length) {
          const grown = new Uint8Array(Math.max(need, 2 * this.stdout.length, 1 << 16));
          grown.set(this.stdout.subarray(0, this.stdoutSize));
          this.stdout = grown;
        }
        this.stdout.set(this.module.HEAPU8.subarray(pointer, pointer + size), this.stdoutSize);
        this.stdoutSize = need;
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
          setStatus('aborted', String(what));
        } else run.onEnd('aborted');
      },
    };
    run.module = module;
    createZvenocal(module).catch((e) => {
      // A failure to load is shown, never swallowed.
      setStatus('noStart', String(e));
    });
  }

  // --- the page's own words ---------------------------------------------------
  // Each in English and in Russian, in the order of LANGUAGES; the program's
  // screens are its own and never change.
  const LANGUAGES = ['en', 'ru'];
  const WORDS = {
    title: ['zvenocal: T-network matching calculator', 'zvenocal: расчет согласующего Т-звена'],
    calculator: ['Calculator', 'Калькулятор'],
    touchKeys: ['Keys a phone keyboard lacks', 'Клавиши, которых нет на клавиатуре телефона'],
    insert: ['Insert: insert or overwrite', 'Insert: вставка или замена'],
    delete: ['Delete', 'Delete: удалить знак'],
    left: ['Left', 'Влево'], right: ['Right', 'Вправо'], up: ['Up', 'Вверх'], down: ['Down', 'Вниз'],
    ctrlT: ['Ctrl+T: the function-key line', 'Ctrl+T: строка функциональных клавиш'],
    break: ['Break', 'Break'], pause: ['Pause', 'Pause'], echoShort: ['Echo', 'Эхо'],
    echo: ['Ctrl+PrtSc: printer echo on or off', 'Ctrl+PrtSc: эхо на принтер, включить или выключить'],
    restart: ['Restart', 'Перезапуск'],
    copyScreen: ['Copy screen', 'Копировать экран'],
    otherLanguage: ['Русский', 'English'],
    rotate: ['Turn the phone on its side for larger characters.', 'Поверните телефон набок, и знаки будут крупнее.'],
    clipboard: ["Select with the mouse; Ctrl+C copies a selection (with nothing selected it is the program's Ctrl+C), Ctrl+V or Ctrl+Shift+V pastes as typed keys; Copy screen copies all 25 rows.", 'Выделяйте мышью; Ctrl+C копирует выделенное (без выделения это Ctrl+C программы), Ctrl+V или Ctrl+Shift+V вставляет текст как нажатия клавиш; «Копировать экран» копирует все 25 строк.'],
    focusKey: ['moves the keyboard focus out of the screen.', 'уводит фокус клавиатуры с экрана.'],
    settings: ['Settings', 'Настройки'],
    no87: ['NO87= entry, value', 'Переменная NO87=, значение'],
    no87Value: ['NO87 value', 'Значение NO87'],
    charset: ['Redirected text', 'Кодировка перенаправленного текста'],
    raw: ['code page 866, raw bytes', 'кодовая страница 866, байты как есть'],
    nextStart: ['Applied at the next start.', 'Действует со следующего запуска.'],
    screenReader: ['Screen reader mode (reads out what the program writes, each row a line)', 'Режим экранного диктора (читает то, что пишет программа, каждую строку отдельно)'],
    bellSound: ['A tone for the bell (the frame flashes either way)', 'Звук для сигнала (рамка мигает в любом случае)'],
    printer: ['Printer', 'Принтер'],
    saveText: ['Save as text', 'Сохранить как текст'],
    print: ['Print', 'Печать'],
    clear: ['Clear', 'Очистить'],
    answerFile: ['Answer file', 'Файл ответов'],
    scriptPlaceholder: ['One answer a line, or drop a file here', 'По ответу на строку, или перетащите сюда файл'],
    openFile: ['Open an answer file', 'Открыть файл ответов'],
    run: ['Run with this input', 'Запустить с этим вводом'],
    output: ['Output', 'Вывод'],
    download: ['Download output', 'Скачать вывод'],
    ended: ['The program has ended with exit status $1. Press Enter or Restart to run it again.', 'Программа завершилась с кодом $1. Нажмите Enter или «Перезапуск», чтобы запустить ее снова.'],
    aborted: ['The program stopped: $1. Press Enter or Restart to run it again.', 'Программа остановлена: $1. Нажмите Enter или «Перезапуск», чтобы запустить ее снова.'],
    noStart: ['The program could not start: $1', 'Программа не смогла запуститься: $1'],
    running: ['(running)', '(выполняется)'],
    scriptEnded: ['(exit status $1, $2 bytes)', '(код завершения $1, байтов: $2)'],
    copied: ['The screen is copied.', 'Экран скопирован.'],
    notCopied: ['The browser did not allow the copy.', 'Браузер не разрешил копирование.'],
  };
  const LANGUAGE_KEY = 'zvenocal.language';
  const BELL_KEY = 'zvenocal.bell-sound';
  function stored(key) {
    try {
      return window.localStorage.getItem(key);
    } catch {
      return null;  // storage may be off (a private window, a file page in some browsers)
    }
  }
  function store(key, value) {
    try {
      window.localStorage.setItem(key, value);
    } catch {
      // not remembered, still applied
    }
  }
  function browserLanguage() {
    const list = navigator.languages && navigator.languages.length ? navigator.languages : [navigator.language || 'en'];
    for (const l of list) {
      const base = String(l).toLowerCase().split('-')[0];
      if (LANGUAGES.includes(base)) return base;
    }
    return 'en';
  }
  let language = 'en';
  let status = null;        // [word, ...arguments] of the status line
  let scriptStatus = null;  // the same for the answer file's output
  function say(key, ...args) {
    const text = key in WORDS ? WORDS[key][LANGUAGES.indexOf(language)] : key;
    return text.replace(/\$(\d)/g, (_, n) => args[Number(n) - 1]);
  }
  function setStatus(key, ...args) {
    status = key ? [key, ...args] : null;
    statusLine.textContent = status ? say(...status) : '';
  }
  function showScriptStatus() {
    $('script-status').textContent = scriptStatus ? say(...scriptStatus) : '';
  }
  function applyLanguage(lang) {
    language = LANGUAGES.includes(lang) ? lang : 'en';
    document.documentElement.lang = language;
    for (const e of document.querySelectorAll('[data-text]')) e.textContent = say(e.dataset.text);
    for (const e of document.querySelectorAll('[data-title]')) e.title = say(e.dataset.title);
    for (const e of document.querySelectorAll('[data-label]')) e.setAttribute('aria-label', say(e.dataset.label));
    for (const e of document.querySelectorAll('[data-placeholder]')) e.placeholder = say(e.dataset.placeholder);
    // The switch names the other language in that language.
    $$('[data-action="language"]').forEach((e) => e.setAttribute('lang', language === 'en' ? 'ru' : 'en'));
    if (status) setStatus(...status);
    showScriptStatus();
    // For other parts of the page that have words of their own.
    document.dispatchEvent(new CustomEvent('zv-language', { detail: language }));
  }
  page.language = () => language;

  // --- the screen ---------------------------------------------------------
  // The font size that makes the 80 x 25 cells fill the room the page
  // leaves: the side panes go beside the screen on a wide window and below
  // it on a narrow one; the keys a phone lacks go below it, or beside it on
  // a phone held sideways. The room is the layout viewport
  // (documentElement.clientWidth), never window.innerWidth, which a phone
  // widens to take in a screen that overflowed it: so one resize gives the
  // size that every later one with the same room gives again. The cells are
  // measured at one size and scaled, then the largest size that fits in
  // quarter points is taken.
  const SIDE_KEYS = '(pointer: coarse) and (orientation: landscape) and (max-height: 540px)';
  // A phone or a tablet: a finger is the main pointer (a laptop with a touch
  // screen has a mouse or a touch pad as well).
  const touchDevice = () => window.matchMedia('(pointer: coarse)').matches;
  // The full height for each width seen: a phone's on-screen keyboard that
  // shortens the layout viewport leaves the font alone (the rows round the
  // cursor are scrolled into view instead).
  const fullHeight = new Map();
  function room() {
    const doc = document.documentElement;
    const width = doc.clientWidth;
    let height = doc.clientHeight;
    if (touchDevice()) {
      height = Math.max(height, fullHeight.get(width) || 0);
      fullHeight.set(width, height);
    }
    const screenBox = $('screen');
    const style = getComputedStyle(screenBox);
    const pad = parseFloat(style.paddingLeft) + parseFloat(style.paddingRight);
    const mainStyle = getComputedStyle(document.querySelector('main'));
    const margin = parseFloat(mainStyle.paddingLeft) + parseFloat(mainStyle.paddingRight);
    const keys = $('touch-keys');
    let w = width - margin - pad - 2;
    let h = height - margin - pad - 2;
    if (window.matchMedia(SIDE_KEYS).matches) w -= keys.getBoundingClientRect().width + 8;
    else h -= keys.getBoundingClientRect().height + 6;
    if (!touchDevice() && width >= 1000) w -= 340;
    return { w: Math.max(40, w), h: Math.max(25, h) };
  }
  function gridSize() {
    const cells = $('screen').querySelector('.xterm-screen');
    const rect = cells ? cells.getBoundingClientRect() : null;
    return rect && rect.width > 0 && rect.height > 0 ? rect : null;
  }
  function fitFont() {
    const term = page.term;
    const r = room();
    const fits = () => {
      const g = gridSize();
      return g !== null && g.width <= r.w + 0.01 && g.height <= r.h + 0.01;
    };
    const set = (size) => {
      if (term.options.fontSize !== size) term.options.fontSize = size;
    };
    set(16);
    const g = gridSize();
    if (!g) return;
    let size = Math.max(4, Math.min(48, Math.floor(16 * Math.min(r.w / g.width, r.h / g.height) * 4) / 4));
    set(size);
    while (size > 4 && !fits()) set((size -= 0.25));
    while (size < 48) {
      set(size + 0.25);
      if (!fits()) break;
      size += 0.25;
    }
    set(size);
  }
  page.fitFont = fitFont;
  page.cellSize = () => {
    const g = gridSize();
    return g ? { width: g.width / COLUMNS, height: g.height / ROWS } : null;
  };

  // With a phone's keyboard up, the row of the cursor and its neighbours are
  // kept inside what is still visible (the visual viewport). Not while the
  // view is pinched larger: where to look is then the reader's choice.
  function cursorRowVisible() {
    if (!page.term || document.activeElement !== page.term.textarea) return;
    const vv = window.visualViewport;
    if (vv && Math.abs(vv.scale - 1) > 0.01) return;
    const top = vv ? vv.offsetTop : 0;
    const height = vv ? vv.height : window.innerHeight;
    const rows = $('screen').querySelectorAll('.xterm-rows > div');
    const y = page.term.buffer.active.cursorY;
    const row = rows[y];
    if (!row) return;
    const above = rows[Math.max(0, y - 1)].getBoundingClientRect();
    const below = rows[Math.min(rows.length - 1, y + 1)].getBoundingClientRect();
    if (above.top >= top && below.bottom <= top + height) return;
    row.scrollIntoView({ block: 'center', inline: 'nearest' });
  }
  page.cursorRowVisible = cursorRowVisible;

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

  // --- copy -------------------------------------------------------------------
  // Through the browser's copy command where it is allowed (a key or a tap
  // is a user's act), else the asynchronous clipboard.
  function copyText(text) {
    let done = false;
    const put = (ev) => {
      ev.clipboardData.setData('text/plain', text);
      ev.preventDefault();
      ev.stopImmediatePropagation();
      done = true;
    };
    document.addEventListener('copy', put, true);
    try {
      document.execCommand('copy');
    } catch {
      done = false;
    } finally {
      document.removeEventListener('copy', put, true);
    }
    if (done) return Promise.resolve(true);
    if (navigator.clipboard && navigator.clipboard.writeText)
      return navigator.clipboard.writeText(text).then(() => true, () => false);
    return Promise.resolve(false);
  }

  // --- the bell: a short tone and a flash of the frame ------------------------
  let audio = null;
  let lastTone = -1e9;
  let flashTimer = null;
  page.bells = 0;
  page.tones = 0;
  function bellSound() {
    return $('bell-sound').checked;
  }
  // The audio context is made at a user's act, as browsers require.
  function wakeAudio() {
    if (!bellSound()) return;
    try {
      if (!audio) audio = new (window.AudioContext || window.webkitAudioContext)();
      if (audio.state === 'suspended') audio.resume().catch(() => {});
    } catch {
      audio = null;
    }
  }
  function bell() {
    ++page.bells;
    const frame = $('screen');
    frame.classList.add('bell');
    clearTimeout(flashTimer);
    flashTimer = setTimeout(() => frame.classList.remove('bell'), 150);
    // A run of bells (a long paste) gives one tone a tenth of a second.
    const now = performance.now();
    if (!bellSound() || !audio || audio.state !== 'running' || now - lastTone < 100) return;
    lastTone = now;
    ++page.tones;
    const t = audio.currentTime;
    const tone = audio.createOscillator();
    const gain = audio.createGain();
    tone.type = 'square';
    tone.frequency.value = 880;
    gain.gain.setValueAtTime(0.06, t);
    gain.gain.exponentialRampToValueAtTime(0.0001, t + 0.12);
    tone.connect(gain).connect(audio.destination);
    tone.start(t);
    tone.stop(t + 0.13);
  }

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
  // The key that takes the keyboard focus out of the screen (no keyboard
  // trap): Alt+F12, which the line editor only rings the bell for and which
  // browsers hand to the page. Its name is in the page, on the element
  // that documents it.
  const FOCUS_KEY = { code: 'F12', alt: true, ctrl: false, shift: false };
  function isFocusKey(ev) {
    return ev.code === FOCUS_KEY.code && ev.altKey === FOCUS_KEY.alt && ev.ctrlKey === FOCUS_KEY.ctrl &&
      ev.shiftKey === FOCUS_KEY.shift && !ev.metaKey;
  }
  let printScreenDown = false;
  let lastKeydown = null;

  // A key-press event that xterm.js typed: the input event that may follow
  // it carries the same text.
  let pressTyped = false;

  function keyHandler(ev) {
    pressTyped = ev.type === 'keypress';
    if (ev.type === 'keydown') {
      lastKeydown = ev.timeStamp;
      wakeAudio();
    }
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
    // A phone keyboard's key whose text comes in an input event after it
    // (see the beforeinput handler): xterm.js must not also read it.
    if (ev.keyCode === 229 && !ev.isComposing) return false;
    if (isFocusKey(ev)) {
      ev.preventDefault();
      lastKeydown = null;
      $('touch-keys').querySelector('button').focus();
      return false;
    }
    // Copy and paste as in other web terminals: Ctrl+C (or Ctrl+Shift+C)
    // with a selection copies it; with none, Ctrl+C is the program's.
    // Ctrl+V and Ctrl+Shift+V are left to the browser, whose paste the
    // terminal types as keys.
    if (ev.ctrlKey && !ev.altKey && !ev.metaKey) {
      if (ev.code === 'KeyC' && page.term.hasSelection()) {
        ev.preventDefault();
        lastKeydown = null;
        copyText(page.term.getSelection());
        return false;
      }
      if (ev.code === 'KeyV') {
        lastKeydown = null;
        return false;
      }
    }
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

  // The keys a phone keyboard lacks, as a PC terminal sends them.
  const TOUCH_KEYS = {
    Esc: '\x1b[27u', Tab: '\t', Insert: '\x1b[2~', Delete: '\x1b[3~', Home: '\x1b[H', End: '\x1b[F',
    ArrowLeft: '\x1b[D', ArrowRight: '\x1b[C', ArrowUp: '\x1b[A', ArrowDown: '\x1b[B', Enter: '\r',
    CtrlT: '\x14', Pause: '\x1b[57362u', PrinterEcho: '\x1b[57361;5u',
  };
  function touchKey(name) {
    if (name === 'Break') {
      if (page.run && !page.ended) page.run.requestBreak();
    } else if (name === 'Enter' && page.ended) start();
    else sendKeys(TOUCH_KEYS[name]);
  }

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

  // A file for the browser to save; the design view's downloads too.
  function download(name, blob) {
    const url = URL.createObjectURL(blob);
    const a = document.createElement('a');
    a.href = url;
    a.download = name;
    document.body.appendChild(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }
  page.download = download;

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
    setStatus(null);
    page.term.reset();
    const s = settings();
    page.startedAt = performance.now();
    page.run = makeRun({
      interactive: true,
      utf8: s.utf8,
      no87: s.no87,
      onEnd(status) {
        page.ended = { status };
        setStatus('ended', String(status));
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
          const out = run.stdout.subarray(0, run.stdoutSize);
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
    scriptStatus = ['running'];
    showScriptStatus();
    const result = await runScript(scriptInput(), s.utf8, s.no87);
    showOutput(result.output, s.utf8);
    scriptStatus = ['scriptEnded', String(result.status), String(result.output.length)];
    showScriptStatus();
  }
  async function loadFile(file) {
    scriptBytes = new Uint8Array(await file.arrayBuffer());
    $('script').value = settings().utf8 ? utf8Decoder.decode(scriptBytes) : decodeCp866(scriptBytes);
  }

  // --- installed and offline: the manifest and the service worker ---------------
  // Only over http(s): a page opened from a file works as it is, without
  // either (a worker needs a secure origin that serves files).
  function offlineCopy() {
    if (location.protocol !== 'http:' && location.protocol !== 'https:') return;
    const link = document.createElement('link');
    link.rel = 'manifest';
    link.href = 'manifest.webmanifest';
    document.head.appendChild(link);
    if (!('serviceWorker' in navigator)) return;
    navigator.serviceWorker.register('sw.js').catch((e) => console.warn('service worker', e));
  }

  // --- wiring -----------------------------------------------------------------
  async function main() {
    applyLanguage(stored(LANGUAGE_KEY) || browserLanguage());
    if (stored(BELL_KEY) === 'off') $('bell-sound').checked = false;
    offlineCopy();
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
    term.onBell(bell);
    term.onRender(() => {
      const now = performance.now();
      while (page.keyTimes.length > 0) page.keyLatencies.push(now - page.keyTimes.shift());
      if (page.firstMenuAt === null && screenText().includes('Вариант?')) page.firstMenuAt = now;
    });
    term.onCursorMove(() => requestAnimationFrame(cursorRowVisible));
    // Text that a phone's keyboard (Android: key code 229, then the text in
    // an input event, perhaps after a timer xterm.js waits), voice input or
    // a character sent alone gives: typed as keys, once, here, before the
    // text box takes it (xterm.js reads the text box only while a word is
    // being composed, and in screen reader mode, where it reads its input).
    $('screen').addEventListener('beforeinput', (ev) => {
      if (ev.target !== term.textarea || term.options.screenReaderMode || ev.isComposing) return;
      if (pressTyped) {
        // xterm.js has typed it; the text box keeps none of it.
        ev.preventDefault();
        return;
      }
      let keys = null;
      if (ev.inputType === 'insertText' && ev.data) keys = ev.data;
      else if (ev.inputType === 'insertLineBreak' || ev.inputType === 'insertParagraph') keys = '\r';
      else if (ev.inputType === 'deleteContentBackward') keys = '\x7f';
      if (keys === null) return;
      ev.preventDefault();
      ev.stopImmediatePropagation();
      if (page.ended) {
        if (keys === '\r') start();
        return;
      }
      if (lastKeydown !== null) page.keyTimes.push(lastKeydown);
      lastKeydown = null;
      sendKeys(keys);
    }, true);
    let resizeTimer = null;
    const refit = () => {
      clearTimeout(resizeTimer);
      resizeTimer = setTimeout(() => {
        fitFont();
        cursorRowVisible();
      }, 50);
    };
    window.addEventListener('resize', refit);
    window.addEventListener('orientationchange', refit);
    if (window.visualViewport) window.visualViewport.addEventListener('resize', () => requestAnimationFrame(cursorRowVisible));
    // A tap on the screen is a user's act: the text box takes the focus
    // there and then, so a phone shows its keyboard.
    $('screen').addEventListener('touchend', () => term.focus(), { passive: true });
    document.addEventListener('pointerdown', wakeAudio, { capture: true, passive: true });

    // A button under the screen keeps the keyboard focus where it is (a
    // phone's keyboard stays up); a click with the mouse gives it to the screen.
    for (const b of $$('#touch-keys button, #restart, [data-action="copy-screen"]')) {
      b.addEventListener('pointerdown', (ev) => ev.preventDefault());
    }
    const refocus = (ev) => {
      if (!ev || ev.pointerType !== 'touch') term.focus();
    };
    for (const b of $$('#touch-keys button')) {
      b.addEventListener('click', (ev) => {
        touchKey(b.dataset.key);
        refocus(ev);
      });
    }
    $('restart').addEventListener('click', start);
    $$('[data-action="copy-screen"]').forEach((b) =>
      b.addEventListener('click', async (ev) => {
        const ok = await copyText(screenText().split('\n').map((l) => l.trimEnd()).join('\n') + '\n');
        setStatus(ok ? 'copied' : 'notCopied');
        refocus(ev);
      }));
    $$('[data-action="language"]').forEach((b) =>
      b.addEventListener('click', () => {
        const next = language === 'en' ? 'ru' : 'en';
        store(LANGUAGE_KEY, next);
        applyLanguage(next);
        fitFont();
      }));
    $('bell-sound').addEventListener('change', (ev) => {
      store(BELL_KEY, ev.target.checked ? 'on' : 'off');
      if (ev.target.checked) wakeAudio();
    });
    $('screen-reader').addEventListener('change', (ev) => {
      term.options.screenReaderMode = ev.target.checked;
    });
    $('printer-save').addEventListener('click', () =>
      download('printer.txt', new Blob([utf8Encoder.encode(printerText())], { type: 'text/plain;charset=utf-8' })));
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
      if (page.lastOutput) download('output.txt', new Blob([page.lastOutput.bytes], { type: 'application/octet-stream' }));
    });
    start();
  }
  main();
})();
