// The live panel page: draws what the server's workers drew as it arrives on
// one stream, sends the host variables and clicks the user makes, and shows
// what came back. Text a module supplies is only ever set as text.
'use strict';

const CURSORS = { 1: ['e-resize', 'next (right arrow)'], 2: ['w-resize', 'previous (left arrow)'], 5: ['pointer', 'hand'] };
const TRACK_LIMIT = 1 << 20;  // bytes of a track file
const $ = (id) => document.getElementById(id);

const page = {
  state: null, window: null, zoom: 1, seq: 0,
  layoutKey: '', controlsKey: '',
  pending: null, inFlight: false,
  mark: 0, marks: new Map(),  // mark -> when the change was made
  pictures: new Map(),  // module -> { image, dirty box, frame } of the newest frame
  framesDrawn: new Map(),  // module -> pictures put on screen
  latencies: [], arrivals: [], postTimes: [], arrivedMark: 0, serverTimes: [], drawnAt: 0, drawPending: false,
  stream: { connected: false, reconnects: 0, bytes: 0 },
  flight: null, track: null, replay: null,
  changed: new Map(),  // token -> value the user set, kept in the address
  eventList: [], eventsPaused: false, eventsHeld: 0,
  animations: [], animationTimer: null,
  seen: new Map(),  // module -> { build, loading, note } as last shown, for the reload log
};
// For tests and for people at the console.
window.gaugehost = page;

function number(v) {
  if (v === 'NaN') return NaN;
  if (v === 'Infinity') return Infinity;
  if (v === '-Infinity') return -Infinity;
  return v;
}

function valueText(v) {
  if (Number.isNaN(v)) return 'nan';
  if (v === Infinity) return 'inf';
  if (v === -Infinity) return '-inf';
  return String(v);
}

async function api(method, path, params) {
  const query = new URLSearchParams(params || {}).toString();
  const response = await fetch(path + (query ? '?' + query : ''), {
    method, headers: method === 'POST' ? { 'X-Gaugehost': '1' } : {}, cache: 'no-store',
  });
  if (!response.ok) {
    let why = response.statusText;
    try { why = (await response.json()).error; } catch (e) { /* not JSON */ }
    throw new Error(why);
  }
  return response;
}

function status(text) { $('status').textContent = text; }

function currentWindow() {
  const windows = page.state.windows;
  return windows.find((w) => w.number === page.window) || windows[0];
}

// The window shown, as the server laid it out: its size and each gauge's
// box in it.
function layout() {
  const win = currentWindow();
  const z = page.zoom;
  const shown = $('panel');
  shown.style.width = win.width * z + 'px';
  shown.style.height = win.height * z + 'px';
  shown.style.background = win.background || '#101113';
  shown.replaceChildren();
  if (win.backdrop) {
    const c = document.createElement('canvas');
    c.className = 'backdrop';
    c.style.cssText = 'position:absolute;inset:0;width:100%;height:100%';
    shown.append(c);
    drawBackdrop(c, win.number);
  }
  for (const box of win.boxes) {
    const m = page.state.modules[box.module];
    const div = document.createElement('div');
    div.className = 'gauge';
    div.dataset.module = box.module;
    div.style.cssText = `left:${box.x * z}px;top:${box.y * z}px;width:${box.width * z}px;height:${box.height * z}px`;
    const label = document.createElement('div');
    label.className = 'label';
    // As wide as its gauge, the button first: a long name beside a small
    // gauge is cut, and reads whole on hover.
    const name = document.createElement('span');
    name.textContent = `${m.file}${m.info.gauge ? ' (' + m.info.gauge + ')' : ''}`;
    label.title = name.textContent;
    const save = document.createElement('button');
    save.className = 'save';
    save.textContent = 'PNG';
    save.title = `Save ${m.file} as shown, at the current zoom`;
    save.addEventListener('click', () => savePicture([{ box: { ...box, x: 0, y: 0 }, module: box.module }], box.width, box.height,
      m.file.replace(/\.[^.]*$/, '') + `-${page.zoom}x.png`));
    label.append(save, name);
    const canvas = document.createElement('canvas');
    canvas.addEventListener('mousemove', (e) => hover(e, box, canvas));
    canvas.addEventListener('mouseleave', () => { $('hover').hidden = true; canvas.style.cursor = ''; });
    canvas.addEventListener('click', (e) => click(e, box, canvas));
    div.append(canvas, label, ...areaElements(box, m));
    shown.append(div);
    // A new canvas shows the newest picture at once.
    const picture = page.pictures.get(box.module);
    if (picture) { picture.dirty = [0, 0, picture.image.width, picture.image.height]; }
  }
  gaugeStates();
  scheduleDraw();
  $('zoom-level').textContent = z + 'x';
}

function hexId(n) { return '0x' + n.toString(16).toUpperCase(); }

function areaAction(area) {
  return area.event ? `sends event ${hexId(area.event)}` : 'calls the gauge\'s mouse function';
}

// Each mouse area as an element of its own over the gauge: outlined when
// the overlay is on, and reachable from the keyboard either way (Enter or
// Space clicks its middle). The canvas keeps the pointer's events.
function areaElements(box, m) {
  const z = page.zoom;
  const kx = box.width / m.width, ky = box.height / m.height;
  return (m.info.areas || []).filter((a) => a.child).map((a, i) => {
    const el = document.createElement('div');
    el.className = 'area';
    el.tabIndex = 0;
    el.setAttribute('role', 'button');
    const what = `${m.file}: mouse area ${i + 1} at (${a.x}, ${a.y}), cursor ${a.cursor}, help ${a.help ? hexId(a.help) : 'none'}; a click ${areaAction(a)}`;
    el.setAttribute('aria-label', what);
    el.title = what;
    el.style.cssText = `left:${a.x * kx * z}px;top:${a.y * ky * z}px;width:${a.width * kx * z}px;height:${a.height * ky * z}px`;
    el.addEventListener('keydown', (e) => {
      if (e.key !== 'Enter' && e.key !== ' ') return;
      e.preventDefault();
      api('POST', '/api/click', { module: box.module, x: a.x + (a.width >> 1), y: a.y + (a.height >> 1) })
        .catch((err) => status('click refused: ' + err.message));
    });
    return el;
  });
}

async function drawBackdrop(canvas, number) {
  const bytes = await (await api('GET', '/api/pixels/window/' + number)).arrayBuffer();
  const view = new DataView(bytes);
  const w = view.getUint32(0, true), h = view.getUint32(4, true);
  canvas.width = w; canvas.height = h;
  canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(bytes, 8, w * h * 4), w, h), 0, 0);
}

// A failed gauge says why and offers a restart; a rebuilt file that did not
// load says why beside its gauge; a gauge being loaded says so.
function gaugeStates() {
  for (const div of document.querySelectorAll('#panel .gauge')) {
    const index = Number(div.dataset.module);
    const m = page.state.modules[index];
    div.classList.toggle('failed', !!m.failed);
    div.classList.toggle('loading', !!m.loading);
    let note = div.querySelector('.failure');
    const text = m.loading ? `${m.file}: loading…` : m.failed ? `${m.file} failed: ${m.failed}` : m.reload_note;
    if (!text) { if (note) note.remove(); continue; }
    if (!note) {
      note = document.createElement('div');
      note.className = 'failure';
      // The button first: a failed gauge with no picture has a small box.
      const restart = document.createElement('button');
      restart.textContent = 'Restart';
      restart.className = 'restart';
      restart.addEventListener('click', () => api('POST', '/api/restart', { module: index }).catch((e) => status('not restarted: ' + e.message)));
      note.append(restart, document.createElement('span'));
      div.append(note);
    }
    note.classList.toggle('note', !m.failed || m.loading);
    note.querySelector('span').textContent = text;
    note.querySelector('.restart').hidden = !m.failed || m.loading;
  }
}

// A frame from the stream: the box that changed goes into the module's
// picture; the screen takes the newest picture at the next animation frame.
function takeFrame(head, pixels) {
  let picture = page.pictures.get(head.module);
  if (!picture || picture.image.width !== head.width || picture.image.height !== head.height) {
    picture = { image: new ImageData(head.width, head.height), dirty: null, mark: 0 };
    page.pictures.set(head.module, picture);
  }
  const [x, y, w, h] = head.changed;
  const target = picture.image.data;
  for (let row = 0; row < h; row++)
    target.set(pixels.subarray(row * w * 4, (row + 1) * w * 4), ((y + row) * head.width + x) * 4);
  if (w > 0 && h > 0) {
    const d = picture.dirty;
    picture.dirty = d ? [Math.min(d[0], x), Math.min(d[1], y), Math.max(d[0] + d[2], x + w) - Math.min(d[0], x),
      Math.max(d[1] + d[3], y + h) - Math.min(d[1], y)] : [x, y, w, h];
  }
  picture.mark = Math.max(picture.mark, head.mark);
  picture.answered = true;
  // When the newest change's picture reached the page, before it waits for
  // the screen's next frame.
  const at = page.marks.get(head.mark);
  if (at !== undefined && head.mark > page.arrivedMark) {
    page.arrivals.push(performance.now() - at);
    page.arrivedMark = head.mark;
    if (page.arrivals.length > 2000) page.arrivals.shift();
  }
  scheduleDraw();
}

function scheduleDraw() {
  if (page.drawPending) return;
  page.drawPending = true;
  requestAnimationFrame(drawPictures);
}

function drawPictures() {
  page.drawPending = false;
  let drawnMark = 0;
  for (const [module, picture] of page.pictures) {
    const canvases = document.querySelectorAll(`#panel .gauge[data-module="${module}"] canvas`);
    if (picture.dirty) {
      for (const canvas of canvases) {
        if (canvas.width !== picture.image.width || canvas.height !== picture.image.height) {
          canvas.width = picture.image.width; canvas.height = picture.image.height;
          picture.dirty = [0, 0, picture.image.width, picture.image.height];
        }
        const [x, y, w, h] = picture.dirty;
        canvas.getContext('2d').putImageData(picture.image, 0, 0, x, y, w, h);
      }
      picture.dirty = null;
      page.framesDrawn.set(module, (page.framesDrawn.get(module) || 0) + 1);
    }
    if (picture.answered) { drawnMark = Math.max(drawnMark, picture.mark); picture.answered = false; }
  }
  // Each change the page made, from the user's hand to its picture on screen.
  const now = performance.now();
  for (const [mark, at] of page.marks) {
    if (mark > drawnMark) continue;
    page.latencies.push(now - at);
    page.marks.delete(mark);
  }
  if (page.latencies.length > 2000) page.latencies.splice(0, page.latencies.length - 2000);
  page.drawnAt = now;
  if (page.latencies.length) {
    const last = page.latencies.slice(-20).sort((a, b) => a - b);
    $('latency').textContent = `latency ${last[last.length >> 1].toFixed(1)} ms`;
  }
}

function controls() {
  const list = $('controls');
  const key = page.state.controls.map((c) => c.token + ':' + c.read_by.map((r) => r.module).join('+')).join(',');
  if (key !== page.controlsKey) {
    page.controlsKey = key;
    list.replaceChildren();
    for (const c of page.state.controls) list.append(controlRow(c));
    const chosen = $('animate-token').value;
    $('animate-token').replaceChildren(...page.state.controls.filter((c) => !c.toggle).map((c) => new Option(`${c.label} (${c.token})`, c.token)));
    if (chosen) $('animate-token').value = chosen;
  }
  for (const c of page.state.controls) {
    const row = list.querySelector(`[data-token="${c.token}"]`);
    const v = number(c.value);
    if (document.activeElement !== row.exact) row.exact.value = valueText(v);
    if (row.toggle) row.toggle.checked = v !== 0 && !Number.isNaN(v);
    if (row.slider && document.activeElement !== row.slider && Number.isFinite(v)) row.slider.value = v / c.per_unit;
    row.shown.textContent = Number.isFinite(v) ? (v / c.per_unit).toFixed(c.step < 1 ? 1 : 0) + (c.unit ? ' ' + c.unit : '') : valueText(v);
  }
}

function controlRow(c) {
  const row = document.createElement('div');
  row.className = 'control';
  row.dataset.token = c.token;
  const name = document.createElement('div');
  name.className = 'name';
  const readers = c.read_by.map((r) => `${r.module} (${r.how.join(', ')})`).join('; ');
  const label = document.createElement('b');
  label.textContent = c.label;
  const small = document.createElement('small');
  small.textContent = `token ${c.token}, read by ${readers}`;
  name.append(label, ' ', small);
  row.append(name);
  row.shown = document.createElement('span');
  if (c.toggle) {
    const label = document.createElement('label');
    row.toggle = document.createElement('input');
    row.toggle.type = 'checkbox';
    row.toggle.dataset.token = c.token;
    row.toggle.setAttribute('aria-label', `${c.label} (token ${c.token})`);
    row.toggle.addEventListener('change', () => change({ [c.token]: row.toggle.checked ? 1 : 0 }));
    label.append(row.toggle, ' on');
    row.append(label);
  } else {
    row.slider = document.createElement('input');
    row.slider.type = 'range';
    row.slider.min = c.min; row.slider.max = c.max; row.slider.step = c.step;
    row.slider.dataset.token = c.token;
    row.slider.setAttribute('aria-label', `${c.label} (token ${c.token})${c.unit ? ', ' + c.unit : ''}`);
    const slide = () => {
      const v = Number(row.slider.value) * c.per_unit;
      change({ [c.token]: c.whole ? Math.round(v) : v });
    };
    row.slider.addEventListener('input', slide);
    // Coarse steps from the keyboard: a tenth of the range, and its ends.
    row.slider.addEventListener('keydown', (e) => {
      const span = Number(c.max) - Number(c.min);
      const now = Number(row.slider.value);
      const to = { PageUp: now + span / 10, PageDown: now - span / 10, Home: Number(c.min), End: Number(c.max) }[e.key];
      if (to === undefined) return;
      e.preventDefault();
      row.slider.value = Math.min(Number(c.max), Math.max(Number(c.min), to));
      slide();
    });
    row.append(row.slider);
  }
  row.exact = document.createElement('input');
  row.exact.className = 'exact';
  row.exact.title = 'The exact value the host holds: any number, nan, inf or -inf';
  row.exact.dataset.token = c.token;
  row.exact.setAttribute('aria-label', `${c.label} (token ${c.token}), exact value`);
  row.exact.addEventListener('change', () => change({ [c.token]: row.exact.value.trim() }));
  row.append(row.shown, row.exact);
  return row;
}

// Values go out one request at a time; what changes meanwhile goes in the
// next. A set is answered at once; its pictures come on the stream, and the
// mark it carries tells the page which change a picture shows.
function change(values) {
  page.pending = Object.assign(page.pending || {}, values);
  for (const [t, v] of Object.entries(values)) page.changed.set(Number(t), typeof v === 'number' ? valueText(v) : v);
  saveAddress();
  page.mark += 1;
  page.marks.set(page.mark, performance.now());
  if (page.marks.size > 500) page.marks.delete(page.marks.keys().next().value);
  if (!page.inFlight) send();
}

async function send() {
  page.inFlight = true;
  while (page.pending) {
    const values = page.pending;
    page.pending = null;
    const params = { mark: page.mark };
    for (const [t, v] of Object.entries(values)) params[t] = typeof v === 'number' ? valueText(v) : v;
    try {
      const sent = performance.now();
      const response = await api('POST', '/api/set', params);
      page.postTimes.push(performance.now() - sent);
      if (page.postTimes.length > 2000) page.postTimes.shift();
      const timing = /dur=([\d.]+)/.exec(response.headers.get('Server-Timing') || '');
      if (timing) { page.serverTimes.push(Number(timing[1])); if (page.serverTimes.length > 2000) page.serverTimes.shift(); }
    } catch (e) { status('not set: ' + e.message); }
  }
  page.inFlight = false;
}

function areaAt(box, canvas, event) {
  const m = page.state.modules[box.module];
  const rect = canvas.getBoundingClientRect();
  const x = Math.floor((event.clientX - rect.left) * m.width / rect.width);
  const y = Math.floor((event.clientY - rect.top) * m.height / rect.height);
  const areas = (m.info.areas || []).filter((a) => a.child && x >= a.x && y >= a.y && x < a.x + a.width && y < a.y + a.height);
  return { x, y, area: areas[0], m, rect };
}

function mouseText(file, text) {
  const name = document.createElement('b');
  name.textContent = file;
  $('mouse').replaceChildren(name, text);
}

// The gauge's pixel under the pointer and its colour, from the picture the
// page holds.
function pixelReadout(box, x, y) {
  const picture = page.pictures.get(box.module);
  if (!picture || x < 0 || y < 0 || x >= picture.image.width || y >= picture.image.height) { $('pixel').textContent = ''; return; }
  const d = picture.image.data, at = (y * picture.image.width + x) * 4;
  const colour = '#' + [d[at], d[at + 1], d[at + 2]].map((c) => c.toString(16).padStart(2, '0')).join('');
  const swatch = document.createElement('span');
  swatch.className = 'swatch';
  swatch.style.background = colour;
  $('pixel').replaceChildren(swatch, `(${x}, ${y}) ${colour}`);
}

function hover(event, box, canvas) {
  const { x, y, area, m, rect } = areaAt(box, canvas, event);
  pixelReadout(box, x, y);
  const outline = $('hover');
  const parents = (m.info.areas || []).filter((a) => !a.child && a.help);
  const help = area && area.help ? area.help : (parents[0] ? parents[0].help : 0);
  if (!area) {
    outline.hidden = true; canvas.style.cursor = '';
    mouseText(m.file, ` at (${x}, ${y}): no mouse area` + (help ? `; help id 0x${help.toString(16).toUpperCase()}` : ''));
    return;
  }
  const stage = $('stage').getBoundingClientRect();
  const kx = rect.width / m.width, ky = rect.height / m.height;
  outline.style.left = rect.left - stage.left + $('stage').scrollLeft + area.x * kx + 'px';
  outline.style.top = rect.top - stage.top + $('stage').scrollTop + area.y * ky + 'px';
  outline.style.width = area.width * kx + 'px';
  outline.style.height = area.height * ky + 'px';
  outline.hidden = false;
  const [css, name] = CURSORS[area.cursor] || ['crosshair', 'shape ' + area.cursor];
  canvas.style.cursor = css;
  const action = area.event ? `sends event 0x${area.event.toString(16).toUpperCase()}` : 'calls the gauge\'s mouse function';
  mouseText(m.file, ` at (${x}, ${y}): area (${area.x}, ${area.y}, ${area.width} x ${area.height}), cursor ${area.cursor} (${name}), ` +
    `help id ${help ? '0x' + help.toString(16).toUpperCase() : 'none'}, flags 0x${area.flags.toString(16).toUpperCase()}; a click ${action}`);
}

async function click(event, box, canvas) {
  const { x, y } = areaAt(box, canvas, event);
  try {
    await api('POST', '/api/click', { module: box.module, x, y });
  } catch (e) { status('click refused: ' + e.message); }
}

// The event log keeps the newest events; what it shows is filtered by
// module and by id or name, and stays still while paused.
const EVENTS_KEPT = 2000, EVENTS_SHOWN = 500;

function eventName(id) {
  const names = (page.state && page.state.key_events) || {};
  return names[String(id)] || '';
}

function eventsLog(events) {
  page.eventList.push(...events);
  if (page.eventList.length > EVENTS_KEPT) page.eventList.splice(0, page.eventList.length - EVENTS_KEPT);
  if (page.eventsPaused) { page.eventsHeld += events.length; $('events-held').textContent = `${page.eventsHeld} held`; return; }
  showEvents();
}

function showEvents() {
  const body = $('events').querySelector('tbody');
  const module = $('events-module').value;
  const filter = $('events-filter').value.trim().toLowerCase();
  const rows = [];
  for (let i = page.eventList.length - 1; i >= 0 && rows.length < EVENTS_SHOWN; i--) {
    const e = page.eventList[i];
    const m = page.state.modules[e.module];
    const file = m ? m.file : String(e.module);
    if (module && file !== module) continue;
    const id = `${hexId(e.id)} (${e.id})` + (eventName(e.id) ? ' ' + eventName(e.id) : '');
    if (filter && !id.toLowerCase().includes(filter)) continue;
    const tr = document.createElement('tr');
    for (const text of [e.time.toFixed(2), file, id, `${e.value} (${e.value | 0})`, e.from_module ? 'gauge' : 'host, for a mouse area']) {
      const td = document.createElement('td'); td.textContent = text; tr.append(td);
    }
    rows.push(tr);
  }
  body.replaceChildren(...rows);
  page.eventsHeld = 0;
  $('events-held').textContent = '';
}

function take(state) {
  const first = !page.state;
  page.state = state;
  if (page.window === null || !state.windows.some((w) => w.number === page.window)) page.window = state.windows[0].number;
  if (first && page.addressValues) {
    const values = byToken(page.addressValues, state.variables);
    page.addressValues = null;
    if (Object.keys(values).length) change(values);
  }
  const select = $('window');
  const windowsKey = state.windows.map((w) => w.number + w.title).join('|');
  if (select.dataset.key !== windowsKey) {
    select.dataset.key = windowsKey;
    select.replaceChildren(...state.windows.map((w) => new Option(`${String(w.number).padStart(2, '0')} ${w.title}${w.visible ? '' : ' (hidden)'}`, w.number)));
    select.value = page.window;
    const traceSelect = $('trace-module');
    traceSelect.replaceChildren(...state.modules.map((m) => new Option(m.file, m.index)));
    const eventsModule = $('events-module'), chosen = eventsModule.value;
    eventsModule.replaceChildren(new Option('all', ''), ...state.modules.map((m) => new Option(m.file, m.file)));
    eventsModule.value = chosen;
  }
  const win = currentWindow();
  const key = [page.window, page.zoom, win.width, win.height].join('|') + '|' +
    win.boxes.map((b) => `${b.module}:${b.width}x${b.height}:${b.x},${b.y}:${(state.modules[b.module].info.areas || []).length}`).join(',');
  if (key !== page.layoutKey) { page.layoutKey = key; layout(); }
  controls();
  $('notes').replaceChildren(...state.notes.concat(state.problems.map((p) => `${p[0]}: ${p.slice(1).join('; ')}`)).map((n) => {
    const li = document.createElement('li'); li.textContent = n; return li;
  }));
  gaugeStates();
  reloads();
  output();
  const texts = state.modules.filter((m) => m.texts.length).map((m) => `${m.file}: ${m.texts.map((t) => JSON.stringify(t)).join(' ')}`);
  const failed = state.modules.filter((m) => m.failed).length;
  status(`${state.modules.length} modules${failed ? `, ${failed} failed` : ''} · builds ${state.modules.map((m) => m.build).join('/')} · ${texts.join(' · ')}`);
}

// The page's one stream: length-prefixed messages of state, events and
// frames, and a heartbeat now and then. A lost stream is opened again.
const MESSAGE = { heartbeat: 0, state: 1, frame: 2, events: 3 };

async function stream() {
  for (;;) {
    try {
      const response = await fetch('/api/stream', { cache: 'no-store' });
      if (!response.ok) throw new Error((await response.json().catch(() => ({}))).error || response.statusText);
      page.stream.connected = true;
      const reader = response.body.getReader();
      let buffer = new Uint8Array(0);
      for (;;) {
        const { value, done } = await reader.read();
        if (done) break;
        page.stream.bytes += value.length;
        const joined = new Uint8Array(buffer.length + value.length);
        joined.set(buffer); joined.set(value, buffer.length);
        buffer = joined;
        let at = 0;
        while (buffer.length - at >= 4) {
          const view = new DataView(buffer.buffer, buffer.byteOffset + at);
          const length = view.getUint32(0, true);
          if (buffer.length - at - 4 < length) break;
          message(buffer.subarray(at + 4, at + 4 + length));
          at += 4 + length;
        }
        buffer = buffer.slice(at);
      }
    } catch (e) { status('server not answering: ' + e.message); }
    page.stream.connected = false;
    page.stream.reconnects += 1;
    await new Promise((r) => setTimeout(r, 1000));
  }
}

function message(bytes) {
  const kind = bytes[0], body = bytes.subarray(1);
  if (kind === MESSAGE.state) take(JSON.parse(new TextDecoder().decode(body)));
  else if (kind === MESSAGE.events) events(JSON.parse(new TextDecoder().decode(body)));
  else if (kind === MESSAGE.frame) {
    const length = new DataView(body.buffer, body.byteOffset).getUint32(0, true);
    const head = JSON.parse(new TextDecoder().decode(body.subarray(4, 4 + length)));
    takeFrame(head, body.subarray(4 + length));
  }
}

function events(list) {
  if (!page.state) return;
  const fresh = list.filter((e) => e.seq > page.seq);
  if (fresh.length) { eventsLog(fresh); page.seq = fresh[fresh.length - 1].seq; }
}

function control(token) {
  return page.state.controls.find((x) => x.token === token);
}

function value(token) {
  const c = control(token);
  return c ? number(c.value) : 0;
}

// The aircraft moves from where it is along its heading; steering is the
// heading slider.
function fly() {
  if (page.flight) { clearInterval(page.flight.timer); page.flight = null; $('fly').classList.remove('on'); $('fly').textContent = 'Fly'; return; }
  const vars = page.state.variables;
  const lat = control(vars.latitude.token), lon = control(vars.longitude.token);
  if (!lat || !lon) { $('flight-state').textContent = 'no gauge reads a position'; return; }
  let last = performance.now();
  page.flight = { timer: setInterval(() => {
    const now = performance.now();
    const hours = (now - last) / 3600000 * Number($('speedup').value || 1);
    last = now;
    const miles = Number($('speed').value) * hours;
    const heading = value(vars.heading.token) * Math.PI / 180;
    let latMin = value(lat.token) / lat.per_unit, lonMin = value(lon.token) / lon.per_unit;
    latMin += miles * Math.cos(heading);
    lonMin += miles * Math.sin(heading) / Math.max(0.01, Math.cos(latMin / 60 * Math.PI / 180));
    for (const c of page.state.controls) if (c.token === lat.token) c.value = latMin * lat.per_unit; else if (c.token === lon.token) c.value = lonMin * lon.per_unit;
    change({ [lat.token]: latMin * lat.per_unit, [lon.token]: lonMin * lon.per_unit });
    $('flight-state').textContent = `${(latMin / 60).toFixed(4)}°, ${(lonMin / 60).toFixed(4)}°`;
  }, 100) };
  $('fly').classList.add('on'); $('fly').textContent = 'Stop';
}

function readTrack(file) {
  $('replay').disabled = true;
  if (file.size > TRACK_LIMIT) { $('track-state').textContent = `too large (${file.size} bytes; at most ${TRACK_LIMIT})`; return; }
  file.text().then((text) => {
    const rows = [];
    for (const line of text.split(/\r?\n/)) {
      const f = line.split(',').map((x) => Number(x.trim()));
      if (f.length < 4 || f.slice(0, 4).some((x) => !Number.isFinite(x))) continue;
      rows.push(f);
      if (rows.length >= 100000) break;
    }
    page.track = rows;
    $('track-state').textContent = rows.length ? `${rows.length} points over ${(rows[rows.length - 1][0] - rows[0][0]).toFixed(0)} s` : 'no points read';
    $('replay').disabled = rows.length === 0;
  });
}

function replay() {
  if (page.replay) { clearTimeout(page.replay); page.replay = null; $('replay').textContent = 'Replay'; return; }
  const { latitude: lat, longitude: lon, heading } = page.state.variables;
  const rows = page.track, t0 = rows[0][0], start = performance.now();
  let i = 0;
  const step = () => {
    const [t, la, lo, hd] = rows[i];
    change({ [lat.token]: la * 60 * lat.per_unit, [lon.token]: lo * 60 * lon.per_unit, [heading.token]: hd });
    $('track-state').textContent = `point ${i + 1} of ${rows.length}, ${t - t0} s`;
    if (++i >= rows.length) { page.replay = null; $('replay').textContent = 'Replay'; return; }
    page.replay = setTimeout(step, Math.max(0, (rows[i][0] - t0) * 1000 - (performance.now() - start)));
  };
  $('replay').textContent = 'Stop';
  step();
}

// A picture of gauges as the page shows them, scaled by the zoom without
// smoothing, offered as a download.
function savePicture(items, width, height, name, backdrop) {
  const z = page.zoom;
  const out = document.createElement('canvas');
  out.width = width * z; out.height = height * z;
  const g = out.getContext('2d');
  g.imageSmoothingEnabled = false;
  if (backdrop) g.drawImage(backdrop, 0, 0, out.width, out.height);
  for (const { box, module } of items) {
    const canvas = document.querySelector(`#panel .gauge[data-module="${module}"] canvas`);
    if (canvas && canvas.width) g.drawImage(canvas, box.x * z, box.y * z, box.width * z, box.height * z);
  }
  out.toBlob((blob) => {
    const a = document.createElement('a');
    a.href = URL.createObjectURL(blob);
    a.download = name;
    a.click();
    setTimeout(() => URL.revokeObjectURL(a.href), 10000);
  }, 'image/png');
}

function saveWindow() {
  const win = currentWindow();
  savePicture(win.boxes.map((box) => ({ box, module: box.module })), win.width, win.height,
    `window-${String(win.number).padStart(2, '0')}-${page.zoom}x.png`, document.querySelector('#panel canvas.backdrop'));
}

// Variables moved between two values over a period, once or again and
// again; several at once, each sent as one change per tick.
function animateTick() {
  const now = performance.now();
  const values = {};
  page.animations = page.animations.filter((a) => {
    let t = (now - a.start) / (a.period * 1000);
    const done = !a.loop && t >= 1;
    t = a.loop ? t % 1 : Math.min(1, t);
    const v = a.from + (a.to - a.from) * t;
    values[a.token] = a.whole ? Math.round(v) : v;
    if (done) a.row.remove();
    return !done;
  });
  if (Object.keys(values).length) change(values);
  if (!page.animations.length) { clearInterval(page.animationTimer); page.animationTimer = null; }
}

function startAnimation() {
  const token = Number($('animate-token').value);
  const c = control(token);
  if (!c) return;
  const a = { token, from: Number($('animate-from').value), to: Number($('animate-to').value),
    period: Math.max(0.1, Number($('animate-period').value) || 1), loop: $('animate-loop').checked, whole: c.whole, start: performance.now() };
  page.animations = page.animations.filter((x) => { if (x.token === token) x.row.remove(); return x.token !== token; });
  a.row = document.createElement('li');
  const stop = document.createElement('button');
  stop.textContent = 'Stop';
  stop.addEventListener('click', () => { page.animations = page.animations.filter((x) => x !== a); a.row.remove(); });
  a.row.append(`${c.label}: ${a.from} to ${a.to} over ${a.period} s${a.loop ? ', looping' : ', once'} `, stop);
  $('animations').append(a.row);
  page.animations.push(a);
  if (!page.animationTimer) page.animationTimer = setInterval(animateTick, 40);
}

// Whole steps only: each pixel of a gauge becomes a square of screen pixels,
// drawn without smoothing.
function setZoom(z) {
  page.zoom = Math.min(8, Math.max(1, Math.round(z)));
  saveAddress();
  if (page.state) take(page.state);
}

function fitZoom() {
  const win = currentWindow();
  const stage = $('stage');
  setZoom(Math.floor(Math.min((stage.clientWidth - 40) / win.width, (stage.clientHeight - 40) / win.height)));
}

// The address holds the window, the zoom and every value changed, so that a
// reload or a shared link shows the same.
function saveAddress() {
  // At most twice a second: an animation changes values at every tick, and
  // the browser throttles a page that rewrites its address too often.
  if (page.addressTimer) return;
  page.addressTimer = setTimeout(() => { page.addressTimer = null; writeAddress(); }, 500);
}

function writeAddress() {
  const params = new URLSearchParams();
  if (page.window !== null) params.set('w', page.window);
  params.set('z', page.zoom);
  for (const [t, v] of page.changed) params.set('t' + t, v);
  history.replaceState(null, '', '#' + params.toString());
}

function readAddress() {
  const params = new URLSearchParams(location.hash.slice(1));
  const w = Number(params.get('w'));
  if (params.has('w') && Number.isInteger(w)) page.window = w;
  const z = Number(params.get('z'));
  if (Number.isInteger(z) && z >= 1 && z <= 8) page.zoom = z;
  const values = {};
  for (const [k, v] of params) {
    if (/^t\d{1,9}$/.test(k)) values[k.slice(1)] = v;
    else if (k !== 'w' && k !== 'z') values[k] = v;
  }
  return values;
}

// The address may name a variable as the command line does, by the shared
// table's name or label in any case, spaces and '_' alike (#heading=270deg);
// the value goes to the server as written, which converts a unit. Written
// back, the address names it by token.
function byToken(values, variables) {
  const normal = (text) => text.toLowerCase().trim().replace(/[\s_-]+/g, '_');
  const tokens = {};
  for (const [key, v] of Object.entries(variables)) {
    tokens[normal(key)] = v.token;
    for (const part of v.label.split('/')) tokens[normal(part)] = v.token;
  }
  const out = {};
  for (const [k, v] of Object.entries(values)) {
    if (/^\d+$/.test(k)) out[k] = v;
    else if (Object.hasOwn(tokens, normal(k))) out[tokens[normal(k)]] = v;
    else status(`the address names no host variable '${k}'`);
  }
  return out;
}

// A word as a POSIX shell reads it back unchanged.
function shellWord(text) {
  return /^[\w@%+=:,./-]+$/.test(text) ? text : "'" + text.replace(/'/g, "'\\''") + "'";
}

// The values the given modules read, as the command line sets them: by the
// shared table's name where it has one, else by token; in the host's own
// terms, exactly.
function settings(files) {
  const names = {};
  for (const [key, v] of Object.entries(page.state.variables)) names[v.token] = key;
  return page.state.controls.filter((c) => c.read_by.some((r) => files.includes(r.module)))
    .flatMap((c) => ['--set', `${names[c.token] || c.token}=${valueText(number(c.value))}`]);
}

// What draws the window on screen again: the panel command for a window of
// a panel file, or else one render command per gauge, with the values read.
function commandLines() {
  const win = currentWindow();
  const files = win.boxes.map((box) => page.state.modules[box.module].file);
  const source = page.state.source;
  const line = (words) => words.map(shellWord).join(' ');
  if (source.panel) {
    const modules = source.modules ? ['--modules', source.modules] : [];
    return [line(['gaugehost', 'panel', source.panel, '--window', String(win.number), ...modules,
      ...settings(files), '--scale', String(page.zoom), '-o', `${win.name}.png`])];
  }
  return files.map((file) => line(['gaugehost', 'render', file, ...settings([file]), '--scale', String(page.zoom),
    '-o', `${file.replace(/\.[^.]*$/, '')}.png`]));
}

// Each module's loads as they happen: a rebuilt file being loaded, loaded
// with its build number, or refused with the reason, the newest first.
function reloads() {
  const now = new Date().toLocaleTimeString();
  for (const m of page.state.modules) {
    const before = page.seen.get(m.index);
    const seen = { build: m.build, loading: !!m.loading, note: m.reload_note || '' };
    page.seen.set(m.index, seen);
    if (!before) continue;
    let line = null;
    if (seen.loading && !before.loading) line = `${m.file}: loading build ${m.build + 1}…`;
    else if (seen.build !== before.build) line = `${m.file}: build ${m.build} loaded`;
    else if (before.loading && !seen.loading && m.failed) line = `${m.file}: build ${m.build + 1} failed: ${m.failed}`;
    if (seen.note && seen.note !== before.note) line = `${m.file}: ${seen.note}`;
    if (!line) continue;
    const li = document.createElement('li');
    li.textContent = `${now} ${line}`;
    $('reloads').prepend(li);
    while ($('reloads').children.length > 100) $('reloads').lastChild.remove();
  }
}

// What each module printed, the latest of it, and how much was dropped.
function output() {
  const list = $('output');
  const rows = page.state.modules.filter((m) => m.output.text || m.output.dropped).map((m) => {
    const row = document.createElement('div');
    const head = document.createElement('b');
    head.textContent = `${m.file}` + (m.output.dropped ? ` (${m.output.dropped} bytes before these dropped)` : '');
    const text = document.createElement('pre');
    text.textContent = m.output.text.slice(-2000);
    row.append(head, text);
    return row;
  });
  list.replaceChildren(...rows);
  $('output-count').textContent = rows.length ? `(${rows.length})` : '';
}

$('zoom-in').addEventListener('click', () => setZoom(page.zoom + 1));
$('zoom-out').addEventListener('click', () => setZoom(page.zoom - 1));
$('zoom-fit').addEventListener('click', fitZoom);
$('areas-toggle').addEventListener('click', () => {
  const on = $('panel').classList.toggle('areas');
  $('areas-toggle').classList.toggle('on', on);
  $('areas-toggle').setAttribute('aria-pressed', String(on));
});
$('copy-command').addEventListener('click', async () => {
  const text = commandLines().join('\n');
  page.copied = text;
  try { await navigator.clipboard.writeText(text); status('copied: ' + text); } catch (e) { status(text); }
});
$('window').addEventListener('change', () => { page.window = Number($('window').value); saveAddress(); take(page.state); });
$('fly').addEventListener('click', fly);
$('track').addEventListener('change', () => $('track').files[0] && readTrack($('track').files[0]));
$('replay').addEventListener('click', replay);
page.addressValues = readAddress();
$('save-window').addEventListener('click', saveWindow);
$('animate-start').addEventListener('click', startAnimation);
$('events-pause').addEventListener('click', () => {
  page.eventsPaused = !page.eventsPaused;
  $('events-pause').classList.toggle('on', page.eventsPaused);
  $('events-pause').setAttribute('aria-pressed', String(page.eventsPaused));
  $('events-pause').textContent = page.eventsPaused ? 'Resume' : 'Pause';
  if (!page.eventsPaused) showEvents();
});
$('events-clear').addEventListener('click', () => { page.eventList.length = 0; showEvents(); });
$('events-module').addEventListener('change', showEvents);
$('events-filter').addEventListener('input', showEvents);
$('trace-load').addEventListener('click', async () => {
  const r = await (await api('GET', '/api/trace', { module: $('trace-module').value })).json();
  $('trace').textContent = r.trace || '(no calls)';
});
stream();
