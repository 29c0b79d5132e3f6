// The design view beside the calculator: what the network on the screen does
// at a power, over a band and with standard parts. It fills itself from the
// last result the program showed, on the screen or in an answer file's
// output (the typed R1, R2, Q or C and F, the printed L1, L2 and C); every
// field stays editable. The figures come from the
// design module (zvdesign.js, the same code as zvenocal-design), asked with
// the tool's own arguments, so the panel's JSON is the tool's.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const SVG = 'http://www.w3.org/2000/svg';

  // The fields, in the order of the tool's options. `kind` says what the
  // address (#design:...) may hold for each: a number or one of a few words.
  const FIELDS = [
    { key: 'r1', kind: 'number' },
    { key: 'r2', kind: 'number' },
    { key: 'f', kind: 'number' },
    { key: 'mode', kind: ['q', 'c', 'parts'] },
    { key: 'q', kind: 'number' },
    { key: 'c', kind: 'number' },
    { key: 'l1', kind: 'number' },
    { key: 'l2', kind: 'number' },
    { key: 'power', kind: 'number', value: '100' },
    { key: 'coil-q', kind: 'number', placeholder: true },
    { key: 'cap-q', kind: 'number', placeholder: true },
    { key: 'series', kind: ['E6', 'E12', 'E24', 'E48', 'E96'], value: 'E12' },
    { key: 'span', kind: 'number', value: '30' },
    { key: 'points', kind: 'number', value: '601' },
    { key: 'omega', kind: ['program', '2pi'], value: 'program' },
    { key: 'ref', kind: 'number', value: '50' },
  ];
  const NUMBER = /^[0-9eE+.\-]{1,32}$/;

  // The panel's own words in the page's two languages (the page switches
  // them and tells the panels with a zv-language event). The tool's messages
  // and notes stay as it writes them.
  const WORDS = {
    en: {
      title: 'Design view',
      r1: 'R1, Ω', r2: 'R2, Ω', f: 'F, MHz', mode: 'Parts', q: 'Q', c: 'C, pF', l1: 'L1, µH', l2: 'L2, µH',
      power: 'Power, W', 'coil-q': 'Coil Q', 'cap-q': 'Capacitor Q', series: 'Series', span: 'Span, ±%',
      points: 'Points', omega: 'Design factor', ref: 'Touchstone R, Ω', lossless: 'lossless',
      mode_q: 'from Q (variant 1)', mode_c: 'from C (variant 2)', mode_parts: 'L1, L2, C as given',
      omega_program: '6.2852 (the program’s)', omega_2pi: '2π',
      parts: 'Parts', zin: 'Zin at F', swr: 'SWR at F', rl: 'Return loss at F', tl: 'Transducer loss at F',
      best: 'Best match', band15: 'Band SWR < 1.5', band2: 'Band SWR < 2', band3: 'Band −3 dB',
      uh: 'µH', pf: 'pF', mhz: 'MHz', db: 'dB', ohm: 'Ω', from_f: '% from F', none: 'none inside the sweep',
      stress: (w) => `Stress at ${w} W into the network`, v_rms: 'V rms', v_peak: 'V peak', i_rms: 'I rms, A',
      loss: 'Loss, W', load: (v, e) => `Load ${v} V rms, efficiency ${e} %`,
      standard: 'Standard values (IEC 60063)', nearest: 'Nearest L1 / L2 / C', swr_short: 'SWR',
      neighbours: 'Best of neighbours',
      best_set: (s, l1, l2, c, swr, b) => `Best ${s} set: L1 ${l1} µH, L2 ${l2} µH, C ${c} pF; SWR ${swr} at F; SWR < 2 ${b}`,
      plot: 'SWR and return loss', rl_axis: 'Return loss, dB', swr_lossless: 'SWR lossless', rl_short: 'RL',
      rl_lossless: 'RL lossless', smith: 'Smith chart of the reflection coefficient over the sweep',
      csv: 'Download CSV', spice: 'Download SPICE', touchstone: 'Download Touchstone', png: 'Download plot PNG',
      empty: 'Run a calculation, or fill in the fields.',
      tampered: 'The design in this address could not be read; the panel is empty. Run a calculation or fill in the fields.',
      failed: 'The design view could not start: ',
    },
    ru: {
      title: 'Анализ звена',
      r1: 'R1, Ом', r2: 'R2, Ом', f: 'F, МГц', mode: 'Элементы', q: 'Q', c: 'C, пФ', l1: 'L1, мкГн', l2: 'L2, мкГн',
      power: 'Мощность, Вт', 'coil-q': 'Добротность катушек', 'cap-q': 'Добротность конденсатора', series: 'Ряд',
      span: 'Полоса, ±%', points: 'Точек', omega: 'Множитель ω', ref: 'R для Touchstone, Ом', lossless: 'без потерь',
      mode_q: 'по добротности (вариант 1)', mode_c: 'по ёмкости (вариант 2)', mode_parts: 'заданные L1, L2, C',
      omega_program: '6.2852 (как в программе)', omega_2pi: '2π',
      parts: 'Элементы', zin: 'Zвх на F', swr: 'КСВ на F', rl: 'Возвратные потери на F', tl: 'Вносимые потери на F',
      best: 'Лучшее согласование', band15: 'Полоса КСВ < 1.5', band2: 'Полоса КСВ < 2', band3: 'Полоса −3 дБ',
      uh: 'мкГн', pf: 'пФ', mhz: 'МГц', db: 'дБ', ohm: 'Ом', from_f: '% от F', none: 'нет в пределах развёртки',
      stress: (w) => `Нагрузка элементов при ${w} Вт на входе`, v_rms: 'U скз, В', v_peak: 'U пик, В',
      i_rms: 'I скз, А', loss: 'Потери, Вт', load: (v, e) => `Нагрузка ${v} В скз, КПД ${e} %`,
      standard: 'Стандартные номиналы (IEC 60063)', nearest: 'Ближайшие L1 / L2 / C', swr_short: 'КСВ',
      neighbours: 'Лучшие из соседних',
      best_set: (s, l1, l2, c, swr, b) => `Лучший набор ${s}: L1 ${l1} мкГн, L2 ${l2} мкГн, C ${c} пФ; КСВ ${swr} на F; КСВ < 2 ${b}`,
      plot: 'КСВ и возвратные потери', rl_axis: 'Возвратные потери, дБ', swr_lossless: 'КСВ без потерь',
      rl_short: 'RL', rl_lossless: 'RL без потерь', smith: 'Диаграмма Смита: коэффициент отражения по развёртке',
      csv: 'Скачать CSV', spice: 'Скачать SPICE', touchstone: 'Скачать Touchstone', png: 'Скачать график PNG',
      empty: 'Выполните расчёт или заполните поля.',
      tampered: 'Расчёт из этого адреса прочитать не удалось; панель пуста. Выполните расчёт или заполните поля.',
      failed: 'Анализ звена не запустился: ',
    },
  };
  let language = 'en';
  const w = (key) => (key in WORDS[language] ? WORDS[language][key] : WORDS.en[key]);

  const state = {
    module: null,
    json: null,  // the last analysis, parsed; null when the panel is empty
    args: null,  // the tool's arguments it came from
    filledFrom: null,
    plot: null,
    edges: [],
    downloads: [],
    updateMs: [],
  };

  function el(tag, attrs, text) {
    const e = document.createElement(tag);
    for (const k in attrs || {}) e.setAttribute(k, attrs[k]);
    if (text !== undefined) e.textContent = text;
    return e;
  }
  function svg(tag, attrs) {
    const e = document.createElementNS(SVG, tag);
    for (const k in attrs) e.setAttribute(k, attrs[k]);
    return e;
  }

  // --- the panel's markup, built once -------------------------------------
  function build() {
    const panel = el('section', { id: 'design' });
    panel.appendChild(el('h2', { id: 'design-title' }));
    panel.appendChild(el('p', { id: 'design-message', role: 'status', 'aria-live': 'polite' }));
    const form = el('form', { id: 'design-form' });
    form.addEventListener('submit', (ev) => ev.preventDefault());
    for (const f of FIELDS) {
      const label = el('label', { for: 'design-' + f.key });
      label.appendChild(el('span', { 'data-word': f.key }));
      let input;
      if (Array.isArray(f.kind)) {
        input = el('select', { id: 'design-' + f.key });
        for (const v of f.kind) {
          const o = el('option', { value: v }, v);
          if (f.key === 'mode' || f.key === 'omega') o.setAttribute('data-word', f.key + '_' + v);
          input.appendChild(o);
        }
      } else {
        input = el('input', { id: 'design-' + f.key, type: 'text', inputmode: 'decimal', size: '9', spellcheck: 'false' });
        if (f.placeholder) input.setAttribute('data-placeholder', 'lossless');
      }
      input.value = f.value || (f.key === 'mode' ? 'q' : '');
      input.addEventListener('input', () => edited(f.key));
      input.addEventListener('change', () => edited(f.key));
      label.appendChild(input);
      form.appendChild(label);
    }
    panel.appendChild(form);

    const results = el('div', { id: 'design-results' });
    results.appendChild(el('div', { id: 'design-summary' }));
    const tables = el('div', { class: 'design-tables' });
    tables.appendChild(el('div', { id: 'design-stress' }));
    tables.appendChild(el('div', { id: 'design-standard' }));
    results.appendChild(tables);
    const charts = el('div', { class: 'design-charts' });
    charts.appendChild(el('div', { id: 'design-plot', 'aria-label': 'SWR and return loss over the sweep' }));
    const smith = svg('svg', { id: 'design-smith', viewBox: '-1.08 -1.08 2.16 2.16', role: 'img' });
    smith.appendChild(svg('title', { 'data-word': 'smith' }));
    charts.appendChild(smith);
    results.appendChild(charts);
    const buttons = el('div', { class: 'buttons' });
    const downloads = [
      ['design-csv', 'csv', () => downloadFormat('csv', 'sweep.csv', 'text/csv')],
      ['design-spice', 'spice', () => downloadFormat('spice', 'network.cir', 'text/plain')],
      ['design-touchstone', 'touchstone', () => downloadFormat('touchstone', 'network.s2p', 'text/plain')],
      ['design-png', 'png', downloadPng],
    ];
    for (const [id, word, action] of downloads) {
      const b = el('button', { type: 'button', id, 'data-word': word });
      b.addEventListener('click', action);
      buttons.appendChild(b);
    }
    results.appendChild(buttons);
    panel.appendChild(results);
    const main = document.querySelector('main');
    if (main && main.parentNode) main.parentNode.insertBefore(panel, main.nextSibling);
    else document.body.appendChild(panel);
  }

  // Every fixed word of the panel in the page's language.
  function label() {
    const panel = $('design');
    panel.setAttribute('aria-label', w('title'));
    $('design-title').textContent = w('title');
    panel.querySelectorAll('[data-word]').forEach((e) => (e.textContent = w(e.getAttribute('data-word'))));
    panel.querySelectorAll('[data-placeholder]').forEach((e) => (e.placeholder = w(e.getAttribute('data-placeholder'))));
  }

  function field(key) {
    return $('design-' + key);
  }
  function say(text) {
    $('design-message').textContent = text;
  }

  // --- the tool's arguments from the fields --------------------------------
  function argsOfFields() {
    const a = [];
    const put = (key) => {
      const v = field(key).value.trim();
      if (v !== '') a.push('--' + key, v);
    };
    for (const key of ['r1', 'r2', 'f']) a.push('--' + key, field(key).value.trim());
    const mode = field('mode').value;
    if (mode === 'q') a.push('--q', field('q').value.trim());
    else if (mode === 'c') a.push('--c', field('c').value.trim());
    else a.push('--l1', field('l1').value.trim(), '--l2', field('l2').value.trim(), '--c', field('c').value.trim());
    for (const key of ['power', 'coil-q', 'cap-q', 'series', 'span', 'points', 'omega', 'ref']) put(key);
    return a;
  }

  function runTool(args) {
    const m = state.module;
    const text = args.join('\n');
    const size = m.lengthBytesUTF8(text) + 1;
    const p = m._malloc(size);
    m.stringToUTF8(text, p, size);
    const status = m._zvd_run(p);
    m._free(p);
    return { status, out: m.UTF8ToString(m._zvd_output()), err: m.UTF8ToString(m._zvd_error()) };
  }

  // --- one update: the tool asked, the figures shown -------------------------
  function update() {
    if (!state.module) return;
    const t0 = performance.now();
    const args = argsOfFields().concat(['--format', 'json']);
    // Measured before the tables change, so the page is laid out once.
    const width = plotWidth();
    const r = runTool(args);
    if (r.status !== 0) {
      state.json = null;
      state.args = null;
      $('design-results').hidden = true;
      say(r.err.replace(/^zvenocal-design: /, '').trim());
      keepInAddress();
      return;
    }
    const t1 = performance.now();
    state.json = JSON.parse(r.out);
    state.args = args;
    const t2 = performance.now();
    $('design-results').hidden = false;
    say(state.json.notes.join('; '));
    showSummary(state.json);
    showStress(state.json);
    showStandard(state.json);
    const t3 = performance.now();
    showPlot(state.json, width);
    const t4 = performance.now();
    showSmith(state.json);
    keepInAddress();
    const t5 = performance.now();
    // Where an update's time goes, for the browser test's figures.
    state.lastTimes = { module: t1 - t0, parse: t2 - t1, tables: t3 - t2, plot: t4 - t3, smith: t5 - t4 };
    state.updateMs.push(t5 - t0);
  }

  let pending = null;
  function edited(key) {
    // Editing a part the program printed analyses the parts as given.
    const mode = field('mode').value;
    if ((key === 'l1' || key === 'l2') && mode !== 'parts') field('mode').value = 'parts';
    if (key === 'c' && mode === 'q') field('mode').value = 'parts';
    if (key === 'q' && mode !== 'q') field('mode').value = 'q';
    clearTimeout(pending);
    pending = setTimeout(update, 30);
  }

  // --- what the figures look like -----------------------------------------
  // d significant digits, without the zeros that toPrecision pads after the
  // point (100 stays 100; 1.500 becomes 1.5; 1.20e+5 becomes 1.2e+5).
  const fmt = (x, d = 4) => {
    if (x === null || x === undefined) return '–';
    const [m, e] = Number(x).toPrecision(d).split('e');
    const trimmed = m.includes('.') ? m.replace(/0+$/, '').replace(/\.$/, '') : m;
    return e === undefined ? trimmed : trimmed + 'e' + e;
  };
  const band = (b) => (b ? `${fmt(b[0], 6)} – ${fmt(b[1], 6)} ${w('mhz')}` : w('none'));

  function table(rows, head) {
    const t = el('table');
    if (head) {
      const tr = el('tr');
      for (const h of head) tr.appendChild(el('th', { scope: 'col' }, h));
      t.appendChild(el('thead')).appendChild(tr);
    }
    const body = el('tbody');
    for (const row of rows) {
      const tr = el('tr');
      row.forEach((cell, i) => tr.appendChild(el(i === 0 ? 'th' : 'td', i === 0 ? { scope: 'row' } : {}, cell)));
      body.appendChild(tr);
    }
    t.appendChild(body);
    return t;
  }

  function showSummary(j) {
    const box = $('design-summary');
    box.replaceChildren();
    const at = j.at_f, ll = j.lossless;
    const z = (a) => `${fmt(a.zin_re, 6)} ${a.zin_im < 0 ? '−' : '+'} j${fmt(Math.abs(a.zin_im), 4)} ${w('ohm')}`;
    const lossy = j.inputs.coil_q !== null || j.inputs.cap_q !== null;
    const rows = [
      [w('parts'), `L1 ${fmt(j.parts.l1_uh, 7)} ${w('uh')}, L2 ${fmt(j.parts.l2_uh, 7)} ${w('uh')}, C ${fmt(j.parts.c_pf, 7)} ${w('pf')}`],
      [w('zin'), z(at) + (lossy ? ` (${w('lossless')} ${z(ll.at_f)})` : '')],
      [w('swr'), fmt(at.swr, 5) + (lossy ? ` (${w('lossless')} ${fmt(ll.at_f.swr, 5)})` : '')],
      [w('rl'), `${fmt(at.return_loss_db, 4)} ${w('db')}`],
      [w('tl'), `${fmt(at.transducer_loss_db, 4)} ${w('db')}`],
      [w('best'), `${fmt(j.best_match_mhz, 7)} ${w('mhz')} (${fmt(j.best_match_offset_percent, 3)} ${w('from_f')})`],
      [w('band15'), band(j.band.swr_1_5)],
      [w('band2'), band(j.band.swr_2)],
      [w('band3'), band(j.band.minus_3db)],
    ];
    box.appendChild(table(rows));
  }

  function showStress(j) {
    const s = j.stress;
    const box = $('design-stress');
    box.replaceChildren(el('h3', {}, w('stress')(fmt(s.power_w, 6))));
    const row = (name, p) => [name, fmt(p.v_rms, 5), fmt(p.v_peak, 5), fmt(p.i_rms, 5), fmt(p.loss_w, 4)];
    box.appendChild(table([row('L1', s.l1), row('C', s.c), row('L2', s.l2)], ['', w('v_rms'), w('v_peak'), w('i_rms'), w('loss')]));
    box.appendChild(el('p', {}, w('load')(fmt(s.load_v_rms, 5), fmt(s.efficiency * 100, 5))));
  }

  function showStandard(j) {
    const box = $('design-standard');
    box.replaceChildren(el('h3', {}, w('standard')));
    const rows = j.standard_series.map((s) => [
      s.series,
      `${fmt(s.nearest.l1_uh, 3)} / ${fmt(s.nearest.l2_uh, 3)} / ${fmt(s.nearest.c_pf, 3)}`,
      fmt(s.nearest.swr_at_f, 4),
      `${fmt(s.best.l1_uh, 3)} / ${fmt(s.best.l2_uh, 3)} / ${fmt(s.best.c_pf, 3)}`,
      fmt(s.best.swr_at_f, 4),
    ]);
    box.appendChild(table(rows, ['', w('nearest'), w('swr_short'), w('neighbours'), w('swr_short')]));
    const st = j.standard;
    box.appendChild(el('p', { id: 'design-best-set' },
      w('best_set')(st.series, fmt(st.l1_uh, 3), fmt(st.l2_uh, 3), fmt(st.c_pf, 3), fmt(st.swr_at_f, 4), band(st.band.swr_2))));
  }

  // The sweep: SWR on the left axis, return loss on the right, lossless
  // dashed; the band edges as vertical lines.
  function plotWidth() {
    const room = $('design').clientWidth - 340;
    return Math.max(320, Math.min(720, room > 0 ? room : 640));
  }
  function showPlot(j, width) {
    const box = $('design-plot');
    const f = j.sweep.map((p) => p.f_mhz);
    const data = [
      f,
      j.sweep.map((p) => Math.min(p.swr, 1e6)),
      j.sweep.map((p) => Math.min(p.swr_lossless, 1e6)),
      j.sweep.map((p) => p.return_loss_db),
      j.sweep.map((p) => p.return_loss_db_lossless),
    ];
    const edges = [];
    for (const [key, colour] of [['swr_1_5', '#5ad15a'], ['swr_2', '#e0b040'], ['minus_3db', '#d05050']]) {
      const e = j.edges[key];
      for (const x of [e.low_mhz, e.high_mhz]) if (x !== null) edges.push({ x, colour });
    }
    const opts = {
      width,
      height: 300,
      title: w('plot'),
      scales: { x: { time: false }, swr: { range: [1, 5] }, rl: { range: (u, lo, hi) => [0, Math.max(40, Math.min(hi, 80))] } },
      axes: [
        { stroke: '#cccccc', grid: { stroke: '#444444' }, label: w('mhz') },
        { scale: 'swr', stroke: '#cccccc', grid: { stroke: '#444444' }, label: w('swr_short') },
        { scale: 'rl', side: 1, stroke: '#cccccc', grid: { show: false }, label: w('rl_axis') },
      ],
      series: [
        { value: (u, v) => (v === null ? '–' : v.toFixed(4)) },
        { scale: 'swr', stroke: '#4fa3ff', width: 2 },
        { scale: 'swr', stroke: '#4fa3ff', dash: [6, 4], width: 1 },
        { scale: 'rl', stroke: '#ff9f4f', width: 2 },
        { scale: 'rl', stroke: '#ff9f4f', dash: [6, 4], width: 1 },
      ],
      hooks: {
        draw: [
          (u) => {
            const ctx = u.ctx;
            ctx.save();
            ctx.lineWidth = 1;
            for (const e of state.edges) {
              const x = u.valToPos(e.x, 'x', true);
              ctx.strokeStyle = e.colour;
              ctx.beginPath();
              ctx.moveTo(x, u.bbox.top);
              ctx.lineTo(x, u.bbox.top + u.bbox.height);
              ctx.stroke();
            }
            ctx.restore();
          },
        ],
      },
    };
    state.edges = edges;
    state.plotEdges = edges.length;
    // One plot, given new data after each edit (its draw hook reads the
    // edges kept above).
    if (state.plot && state.plot.width === width && state.plotLanguage === language) {
      state.plot.setData(data);
      return;
    }
    if (state.plot) state.plot.destroy();
    box.replaceChildren();
    state.plot = new uPlot(opts, data, box);
    state.plotLanguage = language;
  }

  // The Smith chart: circles of constant resistance and arcs of constant
  // reactance (normalised to R1), the SWR 1.5 and 2 circles, and Gamma over
  // the sweep, lossy solid and lossless dashed, with F marked.
  function showSmith(j) {
    const chart = $('design-smith');
    while (chart.childNodes.length > 1) chart.removeChild(chart.lastChild);
    const defs = svg('defs', {});
    const clip = svg('clipPath', { id: 'design-smith-clip' });
    clip.appendChild(svg('circle', { cx: 0, cy: 0, r: 1 }));
    defs.appendChild(clip);
    chart.appendChild(defs);
    const grid = svg('g', { 'clip-path': 'url(#design-smith-clip)', fill: 'none', stroke: '#555555', 'stroke-width': 0.006 });
    for (const r of [0.2, 0.5, 1, 2, 5]) grid.appendChild(svg('circle', { cx: r / (1 + r), cy: 0, r: 1 / (1 + r) }));
    for (const x of [0.2, 0.5, 1, 2, 5]) {
      for (const s of [1, -1]) grid.appendChild(svg('circle', { cx: 1, cy: (-s) / x, r: 1 / x }));
    }
    grid.appendChild(svg('line', { x1: -1, y1: 0, x2: 1, y2: 0 }));
    chart.appendChild(grid);
    chart.appendChild(svg('circle', { cx: 0, cy: 0, r: 1, fill: 'none', stroke: '#999999', 'stroke-width': 0.01 }));
    // SWR s is |Gamma| = (s - 1) / (s + 1).
    for (const [s, colour] of [[1.5, '#5ad15a'], [2, '#e0b040']]) {
      const c = svg('circle', { cx: 0, cy: 0, r: (s - 1) / (s + 1), fill: 'none', stroke: colour, 'stroke-width': 0.008, 'stroke-dasharray': '0.03 0.02', class: 'design-swr-circle' });
      c.appendChild(svg('title', {})).textContent = `SWR ${s}`;
      chart.appendChild(c);
    }
    const r1 = j.inputs.r1_ohm;
    const gamma = (re, im) => {
      // (Z - R1) / (Z + R1)
      const ar = re - r1, ai = im, br = re + r1, bi = im, d = br * br + bi * bi;
      return [(ar * br + ai * bi) / d, (ai * br - ar * bi) / d];
    };
    const path = (points, style) => {
      let d = '';
      points.forEach(([x, y], i) => {
        d += (i ? 'L' : 'M') + x.toFixed(5) + ' ' + (-y).toFixed(5);
      });
      chart.appendChild(svg('path', Object.assign({ d, fill: 'none' }, style)));
    };
    if (j.inputs.coil_q !== null || j.inputs.cap_q !== null)
      path(j.sweep.map((p) => gamma(p.zin_re_lossless, p.zin_im_lossless)),
        { stroke: '#4fa3ff', 'stroke-width': 0.008, 'stroke-dasharray': '0.03 0.02', class: 'design-gamma-lossless' });
    path(j.sweep.map((p) => gamma(p.zin_re, p.zin_im)), { stroke: '#4fa3ff', 'stroke-width': 0.012, class: 'design-gamma' });
    const g = gamma(j.at_f.zin_re, j.at_f.zin_im);
    chart.appendChild(svg('circle', { cx: g[0], cy: -g[1], r: 0.02, fill: '#ffffff', class: 'design-at-f' }));
  }

  // --- downloads ----------------------------------------------------------
  function save(name, blob) {
    window.zvPage.download(name, blob);
    state.downloads.push({ name, size: blob.size, type: blob.type });
  }
  function downloadFormat(format, name, type) {
    if (!state.args) return;
    const args = state.args.slice(0, -2).concat(['--format', format]);
    const r = runTool(args);
    if (r.status === 0) save(name, new Blob([r.out], { type }));
  }
  function downloadPng() {
    if (!state.plot) return;
    state.plot.ctx.canvas.toBlob((b) => b && save('sweep.png', b), 'image/png');
  }

  // --- the design in the address: #design:r1=50&r2=600&f=7&q=5 ------------
  // At most a few times a second: browsers throttle a page that rewrites
  // its address on every key.
  let addressTimer = null;
  function keepInAddress() {
    clearTimeout(addressTimer);
    const seen = location.hash;
    // An address changed meanwhile (a link pasted) is the newer design.
    addressTimer = setTimeout(() => location.hash === seen && writeAddress(), 250);
  }
  function addressOf() {
    const p = new URLSearchParams();
    for (const f of FIELDS) {
      const v = field(f.key).value.trim();
      if (v !== '' && v !== (f.value || '')) p.set(f.key, v);
    }
    return '#design:' + p.toString();
  }
  function writeAddress() {
    history.replaceState(null, '', addressOf());
  }
  // A tampered address fills nothing: every key must be a field's, every
  // value a number's characters or one of the field's words; values only
  // ever go into the inputs' value, never into markup.
  function fromAddress() {
    const h = location.hash;
    if (!h.startsWith('#design:')) return false;
    let p;
    try {
      p = new URLSearchParams(h.slice('#design:'.length));
    } catch {
      p = null;
    }
    const byKey = new Map(FIELDS.map((f) => [f.key, f]));
    const values = new Map();
    let bad = p === null;
    if (p) {
      for (const [k, v] of p) {
        const f = byKey.get(k);
        if (!f || values.has(k)) bad = true;
        else if (Array.isArray(f.kind) ? !f.kind.includes(v) : !NUMBER.test(v)) bad = true;
        else values.set(k, v);
      }
    }
    if (bad || values.size === 0) {
      for (const f of FIELDS) field(f.key).value = f.value || (f.key === 'mode' ? 'q' : '');
      state.json = null;
      state.args = null;
      $('design-results').hidden = true;
      say(w('tampered'));
      return true;
    }
    for (const f of FIELDS) field(f.key).value = values.has(f.key) ? values.get(f.key) : f.value || (f.key === 'mode' ? 'q' : '');
    update();
    return true;
  }

  // --- following the program's screen --------------------------------------
  // A typed value as the tool reads it: the program's D exponent and its
  // type suffixes (! and #) are the same number.
  function typedNumber(text) {
    const t = text.trim();
    const m = /^([+-]?(?:\d+\.?\d*|\.\d+))(?:[eEdD]([+-]?\d+))?[!#]?$/.exec(t);
    if (!m) return t;
    return m[1] + (m[2] !== undefined ? 'E' + m[2] : '');
  }
  function printedNumber(text) {
    return text.trim().replace(/^\./, '0.').replace(/^-\./, '-0.');
  }
  function lastAfter(rows, prefix) {
    let v = null;
    for (const r of rows) if (r.startsWith(prefix)) v = r.slice(prefix.length);
    return v;
  }
  const V1_R1 = '   Введите значение R1=';
  const V2_C = '  Выберите емкость конденсатора:';
  const AGAIN = 'Новый расчет? (y/n)';
  // Each variant's values in a pass: the field, the prompt or label the value
  // follows, and for a result its unit.
  const PASS_ROWS = {
    q: [
      ['r1', V1_R1],
      ['r2', '   Введите значение R2='],
      ['q', '   Введите добротность:'],
      ['f', '   Введите частоту, МГц'],
      ['l1', '   L1=', 'мкГн'],
      ['l2', '   L2=', 'мкГн'],
      ['c', '   C=', 'пФ'],
    ],
    c: [['c', V2_C], ['r1', '  R1='], ['r2', '  R2='], ['f', '  Частота, МГц'], ['l1', 'L1=', 'мкГн'], ['l2', 'L2=', 'мкГн']],
  };
  // The last pass that got to its new-calculation prompt: from the first
  // prompt of its variant to that prompt (a pass that ended in an error
  // report has none, and the one before it stands).
  function resultOf(text) {
    const rows = text.split('\n').map((r) => r.replace(/\r$/, ''));
    let end = -1;
    for (let i = rows.length - 1; i >= 0 && end < 0; --i) if (rows[i].startsWith(AGAIN)) end = i;
    let start1 = -1, start2 = -1;
    for (let i = 0; i < end; ++i) {
      if (rows[i].startsWith(V1_R1)) start1 = i;
      if (rows[i].startsWith(V2_C)) start2 = i;
    }
    if (end < 0 || (start1 < 0 && start2 < 0)) return null;
    const pass = rows.slice(Math.max(start1, start2), end);
    const unit = (v, u) => (v !== null && v.trimEnd().endsWith(u) ? printedNumber(v.trimEnd().slice(0, -u.length)) : null);
    const mode = start1 > start2 ? 'q' : 'c';
    const r = { mode };
    for (const [key, prefix, u] of PASS_ROWS[mode]) r[key] = u ? unit(lastAfter(pass, prefix), u) : lastAfter(pass, prefix);
    return Object.values(r).every((x) => x !== null) ? r : null;
  }
  function follow() {
    const z = window.zvPage;
    if (z && z.term) fill(resultOf(z.screenText()));
  }
  // The screen's result, or an answer file's run's (its output pane).
  function fill(r) {
    if (!r || !state.module) return;
    const key = JSON.stringify(r);
    if (key === state.filledFrom) return;
    state.filledFrom = key;
    field('mode').value = r.mode;
    for (const k of ['r1', 'r2', 'f']) field(k).value = typedNumber(r[k]);
    if (r.mode === 'q') {
      field('q').value = typedNumber(r.q);
      field('c').value = r.c;
    } else {
      field('c').value = typedNumber(r.c);
    }
    field('l1').value = r.l1;
    field('l2').value = r.l2;
    update();
  }
  function watchOutputPane() {
    const pane = $('script-output');
    if (!pane) return;
    new MutationObserver(() => fill(resultOf(pane.textContent))).observe(pane, {
      childList: true,
      characterData: true,
      subtree: true,
    });
  }
  function watchScreen() {
    const z = window.zvPage;
    if (!z || !z.term) {
      setTimeout(watchScreen, 100);
      return;
    }
    let queued = false;
    z.term.onRender(() => {
      if (queued) return;
      queued = true;
      setTimeout(() => {
        queued = false;
        follow();
      }, 50);
    });
  }

  // --- start ---------------------------------------------------------------
  let resolveReady;
  const ready = new Promise((r) => (resolveReady = r));
  window.zvDesign = {
    // The panel's JSON, as zvenocal-design --format json gives it for the
    // same arguments; null while the panel is empty.
    state: () => (state.json === null ? null : JSON.parse(JSON.stringify(state.json))),
    args: () => (state.args ? state.args.slice() : null),
    ready,
    downloads: state.downloads,
    updateMs: state.updateMs,
    plotEdges: () => state.plotEdges || 0,
    lastTimes: () => state.lastTimes,
    // The address the panel keeps for the fields as they are.
    address: () => addressOf(),
    // The module asked directly: {status, out, err} for the tool's arguments.
    run: (args) => runTool(args),
    update,
  };

  build();
  if (window.zvPage && window.zvPage.language) language = window.zvPage.language() in WORDS ? window.zvPage.language() : 'en';
  label();
  $('design-results').hidden = true;
  say(w('empty'));
  document.addEventListener('zv-language', (ev) => {
    language = ev.detail in WORDS ? ev.detail : 'en';
    label();
    if (state.json) update();
    else if ($('design-message').textContent === WORDS[language === 'en' ? 'ru' : 'en'].empty) say(w('empty'));
  });
  createZvDesign({ print: () => {}, printErr: (t) => console.warn(t) })
    .then((m) => {
      state.module = m;
      window.addEventListener('hashchange', fromAddress);
      if (!fromAddress()) follow();
      watchScreen();
      watchOutputPane();
      resolveReady();
    })
    .catch((e) => say(w('failed') + e));
})();
