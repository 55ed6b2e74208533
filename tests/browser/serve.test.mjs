// The live panel of `gaugehost serve` in a real browser: Debian's chromium
// driven by playwright-core, against the four modules of a dist folder.
//
//   node tests/browser/serve.test.mjs GAUGEHOST_COMMAND... DIST_DIR
//
// e.g. node tests/browser/serve.test.mjs ./tools/wine-run build/windows/host/gaugehost.exe dist
// or   node tests/browser/serve.test.mjs build/native/host/gaugehost build/native/gauges
// Exits non-zero when any check fails. The time from a changed value to the
// new picture on the page goes to build/browser-test/latency.txt.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const out = path.join(root, 'build', 'browser-test');
const args = process.argv.slice(2);
if (args.length < 2) {
  console.error('usage: node serve.test.mjs GAUGEHOST_COMMAND... DIST_DIR');
  process.exit(2);
}
const dist = args.pop();
const command = args;
const MODULES = ['merrowdial', 'ostrevane', 'rockets', 'wayhelm'];
const extension = fs.existsSync(path.join(dist, 'wayhelm.gau')) ? '.gau' : '.so';

let failures = 0;
function check(ok, what) {
  console.log(`${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

async function until(what, test, seconds = 30) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// The modules are served from a folder of our own, so that one can be
// "rebuilt" under the server's eyes; named relative to the tree, as a
// Windows program under wine reads a relative path as it is.
fs.mkdirSync(out, { recursive: true });
const work = path.relative(root, fs.mkdtempSync(path.join(out, 'serve-')));
const files = [];
for (const m of MODULES) {
  fs.copyFileSync(path.join(dist, m + extension), path.join(root, work, m + extension));
  const bitmaps = path.join(dist, m + '.bitmaps');
  if (fs.existsSync(bitmaps)) fs.cpSync(bitmaps, path.join(root, work, m + '.bitmaps'), { recursive: true });
  files.push(path.join(work, m + extension));
}

const server = spawn(command[0], [...command.slice(1), 'serve', ...files, '--port', '0', '--timeout', '20'],
  { cwd: root, stdio: ['ignore', 'pipe', 'pipe'] });
let serverOutput = '';
server.stdout.on('data', (d) => { serverOutput += d; });
server.stderr.on('data', (d) => { serverOutput += d; });
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'gaugehost-chromium-'));
let context;
let other;
try {
  const address = await until('the server', () => (serverOutput.match(/on (http:\/\/127\.0\.0\.1:\d+\/)/) || [])[1], 120);
  console.log(`server at ${address}`);
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium', headless: true, viewport: { width: 1500, height: 900 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = await context.newPage();
  const consoleErrors = [];
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  await page.goto(address);

  const state = () => page.evaluate(() => window.gaugehost.state);
  const index = async (name) => (await state()).modules.findIndex((m) => m.file.startsWith(name));
  await until('four drawn gauges', async () => {
    const s = await state();
    return s && s.modules.length === 4 && s.modules.every((m) => m.width > 0) &&
      (await page.locator('#panel .gauge canvas').count()) === 4;
  }, 60);
  check(true, 'the page shows the four gauges');
  const pixels = (i) => page.evaluate((i) => {
    const c = document.querySelector(`#panel .gauge[data-module="${i}"] canvas`);
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let hash = 0, red = 0;
    for (let k = 0; k < d.length; k += 4) {
      hash = (hash * 31 + d[k] * 7 + d[k + 1] * 3 + d[k + 2]) | 0;
      if (d[k] > 120 && d[k] > 2 * d[k + 1] && d[k] > 2 * d[k + 2]) red++;
    }
    return { hash, red };
  }, i);
  const flap = await index('merrowdial'), nav = await index('wayhelm');
  const tokens = (await state()).controls.map((c) => c.token);
  check([1, 10, 71, 72, 86, 329, 359].every((t) => tokens.includes(t)), `a control for every token read: ${tokens}`);

  // The flap needle moves with the slider.
  const before = await pixels(flap);
  await page.locator('input[type=range][data-token="329"]').fill('12000');
  await until('the needle to move', async () => (await pixels(flap)).hash !== before.hash);
  check(true, 'the flap slider moves the needle');

  // The light switch lights the face.
  const dark = await pixels(flap);
  await page.locator('input[type=checkbox][data-token="10"]').check();
  const lit = await until('the lit face', async () => {
    const p = await pixels(flap);
    return p.red > dark.red + 500 ? p : null;
  });
  check(lit.red > dark.red + 500, `the light switch shows the lit face (${dark.red} -> ${lit.red} red pixels)`);

  // The navigator's buttons, clicked where its background has them.
  const clickAt = async (i, x, y) => {
    const canvas = page.locator(`#panel .gauge[data-module="${i}"] canvas`);
    const box = await canvas.boundingBox();
    const m = (await state()).modules[i];
    await canvas.hover({ position: { x: (x + 0.5) * box.width / m.width, y: (y + 0.5) * box.height / m.height } });
    await page.mouse.down();
    await page.mouse.up();
  };
  const name = async () => (await state()).modules[nav].texts[1];
  const first = await name();
  await clickAt(nav, 15, 99);  // power
  await clickAt(nav, 110, 99);  // next
  const second = await until('a new waypoint name', async () => ((await name()) !== first ? name() : null));
  check(second !== first, `the next button changes the name (${first.trim()} -> ${second.trim()})`);
  const rows = await until('events in the log', async () => {
    const n = await page.locator('#events tbody tr').filter({ hasText: '0x10000' }).count();
    return n >= 2 ? n : null;
  });
  check(rows >= 2, `the log shows the navigator's key events (${rows} rows of 0x10000)`);
  await clickAt(nav, 75, 99);
  await page.mouse.move(5, 5);
  await clickAt(nav, 105, 95);
  const hover = await page.locator('#mouse').textContent();
  check(/cursor 1 \(next/.test(hover), `hovering shows the area's cursor: ${hover.slice(0, 80)}...`);

  // Flight: north from where it is, toward the first waypoints in the north.
  await page.locator('input.exact[data-token="86"]').fill('0');
  await page.locator('input.exact[data-token="86"]').press('Enter');
  await page.locator('#speed').fill('600');
  await page.locator('#speedup').fill('600');
  const distance = async () => Number((await state()).modules[nav].texts[0]);
  const start = await distance();
  await page.locator('#fly').click();
  await page.waitForTimeout(2500);
  await page.locator('#fly').click();
  const end = await until('the distance to settle', async () => distance(), 10);
  check(end < start - 20, `flying counts the distance down (${start} -> ${end})`);

  // Rebuilt on disk: loaded again, the values kept.
  const buildBefore = (await state()).modules[flap].build;
  const flapFile = path.join(root, files[MODULES.indexOf('merrowdial')]);
  fs.writeFileSync(flapFile, fs.readFileSync(flapFile));
  const reloaded = await until('the module loaded again', async () => {
    const m = (await state()).modules[flap];
    return m.build > buildBefore && m.version > 0 ? m : null;
  }, 120);
  const kept = (await state()).controls.find((c) => c.token === 329).value;
  check(reloaded.build === buildBefore + 1 && kept === 12000, `a rebuilt module is loaded again (build ${reloaded.build}), flap still ${kept}`);

  // The time from a changed value to its picture on the page.
  await page.evaluate(() => { window.gaugehost.latencies.length = 0; });
  for (let i = 0; i < 60; i++) {
    const n = await page.evaluate(() => window.gaugehost.latencies.length);
    await page.locator('input[type=range][data-token="329"]').fill(String((i * 997) % 16384));
    await until('the picture', async () => (await page.evaluate(() => window.gaugehost.latencies.length)) > n, 30);
  }
  const times = (await page.evaluate(() => window.gaugehost.latencies)).slice().sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))];
  const line = `value to picture, flap slider, four-gauge page (${command.join(' ')}; ${times.length} changes): ` +
    `median ${at(0.5).toFixed(1)} ms, 95th percentile ${at(0.95).toFixed(1)} ms, on ${new Date().toISOString()}`;
  console.log(line);
  fs.appendFileSync(path.join(out, 'latency.txt'), line + '\n');
  await page.screenshot({ path: path.join(out, 'serve.png') });

  // Another site's page cannot drive the tool.
  other = http.createServer((req, res) => {
    res.setHeader('Content-Type', 'text/html');
    res.end(`<script>fetch(${JSON.stringify(address + 'api/set?329=1')}, {method: 'POST', headers: {'X-Gaugehost': '1'}})
      .then((r) => { document.title = 'status ' + r.status; }, () => { document.title = 'refused'; });</script>`);
  });
  await new Promise((r) => other.listen(0, '127.0.0.1', r));
  const evil = await context.newPage();
  await evil.goto(`http://localhost:${other.address().port}/`);
  const title = await until('the other page', async () => ((await evil.title()) ? evil.title() : null));
  await evil.close();
  const flapNow = (await state()).controls.find((c) => c.token === 329).value;
  check(title === 'refused' && flapNow !== 1, `a page of another origin is refused (${title}; flap ${flapNow})`);
  const rebound = await new Promise((resolve) => {
    http.get(address + 'api/state', { headers: { Host: 'attacker.example:80' } }, (r) => { r.resume(); resolve(r.statusCode); })
      .on('error', () => resolve(0));
  });
  check(rebound === 403, `a request naming another host is refused (${rebound})`);

  check(consoleErrors.length === 0, `no errors in the browser console${consoleErrors.length ? ': ' + consoleErrors.join(' | ') : ''}`);
} catch (error) {
  check(false, String(error && error.stack || error));
  console.log(serverOutput.slice(-2000));
} finally {
  if (other) other.close();
  if (context) await context.close();
  server.kill();
  fs.rmSync(path.join(root, work), { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
}
console.log(failures ? `${failures} failed` : 'all passed');
process.exit(failures ? 1 : 0);
