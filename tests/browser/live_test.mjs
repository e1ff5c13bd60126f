// `zefo live` in a real browser: Debian's chromium, headless, driven through
// the DevTools protocol by puppeteer-core. The test opens the page with the
// printed address, toggles the keypad lock, changes a colour and the number
// of rows in the settings form, imports a small calendar through the upload
// and its preview, steps the clock to an appointment and holds the picture
// the page shows against `zefo run --png` for the same phone and moment. The
// login address works once, and the session reaches no other server the
// browser visits on this computer. It asserts behaviour only; given a
// FIGURES_JSON it also measures (click to new picture, the server's CPU,
// thread by thread, and its wakeups while paused, frames at 3600x, a day's
// step against `zefo run --for 1d` in alternating rounds, with the page
// open and without it) and writes the figures there, for the benchmark
// (scripts/live-bench).
//
//   node live_test.mjs ZEFO_BINARY [FIGURES_JSON|-] [SCREENSHOT_PNG]
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, readdirSync, writeFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const [zefo, figuresArg, screenshotFile] = process.argv.slice(2);
const figuresFile = figuresArg && figuresArg !== '-' ? figuresArg : null;
if (!zefo) throw new Error('usage: node live_test.mjs ZEFO_BINARY [FIGURES_JSON|-] [SCREENSHOT_PNG]');
const chromium = process.env.ZEFO_CHROMIUM || '/usr/bin/chromium';
const start = '2026-03-02 08:00';

const work = mkdtempSync(path.join(tmpdir(), 'zefo-live-test-'));
const phone = path.join(work, 'phone');
const figures = {};
let server = null;
let browser = null;
let failed = false;

// A figure against its goal: said, never failed on (a loaded machine is slow).
function report(met, what) {
  console.log((met ? 'goal met - ' : 'GOAL MISSED - ') + what);
}

function check(condition, what) {
  if (!condition) throw new Error('failed: ' + what);
  console.log('ok - ' + what);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function waitFor(what, test, timeout = 10000) {
  const until = Date.now() + timeout;
  for (;;) {
    const value = await test();
    if (value) return value;
    if (Date.now() > until) throw new Error('timed out waiting for ' + what);
    await sleep(20);
  }
}

// The server prints its address on standard output.
function startServer() {
  const child = spawn(zefo, ['live', '--phone', phone, '--now', start], { stdio: ['ignore', 'pipe', 'pipe'] });
  let out = '';
  let err = '';
  child.stderr.on('data', (d) => { err += d; });
  const url = new Promise((resolve, reject) => {
    child.stdout.on('data', (d) => {
      out += d;
      const found = out.match(/http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/login\?code=[0-9a-f]{64}/);
      if (found) resolve(found[0]);
    });
    child.on('exit', (code) => reject(new Error('zefo live ended with ' + code + ': ' + err)));
  });
  return { child, url, stderr: () => err };
}

// utime and stime, fields 14 and 15, in clock ticks (1/100 s)
function ticksOf(file) {
  const fields = readFileSync(file, 'utf8').split(') ')[1].split(' ');
  return Number(fields[11]) + Number(fields[12]);
}
const cpuTicks = (pid) => ticksOf(`/proc/${pid}/stat`);

// How many times the server's threads went to sleep and woke again (their
// voluntary context switches): a polling loop shows here however cheap it is.
function wakeups(pid) {
  let n = 0;
  for (const id of readdirSync(`/proc/${pid}/task`)) {
    try {
      n += Number(readFileSync(`/proc/${pid}/task/${id}/status`, 'utf8').match(/voluntary_ctxt_switches:\s+(\d+)/)[1]);
    } catch {
      // The thread ended meanwhile.
    }
  }
  return n;
}

// Each thread's CPU ticks, by thread id, for telling which one works.
function threadTicks(pid) {
  const ticks = new Map();
  for (const id of readdirSync(`/proc/${pid}/task`)) {
    try {
      ticks.set(id, ticksOf(`/proc/${pid}/task/${id}/stat`));
    } catch {
      // The thread ended meanwhile.
    }
  }
  return ticks;
}

const stats = (page) => page.evaluate(() => ({ ...window.zefoLive.stats, latencies: [...window.zefoLive.stats.latencies] }));
const state = (page) => page.evaluate(() => window.zefoLive.state());

// The RGBA pixels of the page's screen canvas, or of a PNG the page decodes.
async function pixelsOf(page, selectorOrDataUrl) {
  return page.evaluate(async (source) => {
    let canvas = source.startsWith('data:') ? null : document.querySelector(source);
    if (!canvas) {
      const img = new Image();
      img.src = source;
      await img.decode();
      canvas = document.createElement('canvas');
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      canvas.getContext('2d').drawImage(img, 0, 0);
    }
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let binary = '';
    for (let i = 0; i < data.length; i += 1) binary += String.fromCharCode(data[i]);
    return { width: canvas.width, height: canvas.height, rgba: btoa(binary) };
  }, selectorOrDataUrl);
}

async function settingControl(page, itemText) {
  const handle = await page.evaluateHandle((text) => {
    for (const row of document.querySelectorAll('#settings-form .setting'))
      if (row.querySelector('label').textContent === text) return row;
    return null;
  }, itemText);
  const row = handle.asElement();
  if (!row) throw new Error('no setting "' + itemText + '" in the form');
  return row;
}

async function setValue(element, value) {
  await element.evaluate((input, v) => {
    input.value = v;
    input.dispatchEvent(new Event('change', { bubbles: true }));
  }, value);
}

async function main() {
  server = startServer();
  const url = await server.url;
  browser = await puppeteer.launch({
    executablePath: chromium,
    headless: true,
    userDataDir: path.join(work, 'profile'),
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
    defaultViewport: { width: 1500, height: 1000 },
  });
  const page = await browser.newPage();
  const problems = [];
  page.on('console', (m) => { if (m.type() === 'error') problems.push(m.text()); });
  page.on('pageerror', (e) => problems.push(String(e)));

  // A second local server, as any other service on this computer: it
  // records the cookies the browser sends it.
  const seenCookies = [];
  const other = http.createServer((req, res) => {
    seenCookies.push(req.headers.cookie || '');
    res.writeHead(200, { 'Content-Type': 'text/html' });
    res.end('<!DOCTYPE html><title>another server</title><img src="/api/state">');
  });
  await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));

  const login = await page.goto(url);
  check(login.ok() && new URL(page.url()).search === '' && new URL(page.url()).pathname === new URL(url).pathname.replace('login', ''),
    'the login address gives way to the page\'s own path: ' + page.url());
  // The same address again, in a browser with nothing of this one's.
  const stranger = await (browser.createBrowserContext ? browser.createBrowserContext() : browser.createIncognitoBrowserContext());
  const replay = await (await stranger.newPage()).goto(url);
  check(replay.status() === 403, 'a replayed login address does not log in: ' + replay.status());
  await stranger.close();
  // The other server, as a page that loads an image of its own.
  const otherPage = await browser.newPage();
  await otherPage.goto(`http://127.0.0.1:${other.address().port}/`, { waitUntil: 'networkidle0' });
  await otherPage.close();
  other.close();
  const session = (await page.cookies()).find((c) => c.name === 'zefo_live');
  check(session && seenCookies.length >= 2 && seenCookies.every((c) => !c.includes(session.value)),
    'the session reaches no other server on this computer: ' + JSON.stringify(seenCookies));
  await waitFor('the first picture', () => page.evaluate(() => document.getElementById('screen').width > 0));
  await waitFor('the settings form', () => page.$('#settings-form .setting'));
  check((await state(page)).clock === start + ':00', 'the clock starts paused at --now');

  // The keypad lock, on and off again.
  await page.click('#lock');
  await waitFor('the keypad locked', async () => (await state(page)).locked);
  await page.click('#lock');
  await waitFor('the keypad unlocked', async () => !(await state(page)).locked);
  check(true, 'the keypad lock toggles');

  // Ten more tabs of the same phone: each loads and follows a change made
  // in another (the browser gives one server only a few connections).
  const tabs = [];
  for (let i = 0; i < 10; i += 1) {
    const tab = await browser.newPage();
    await tab.goto(page.url());
    tabs.push(tab);
  }
  await page.bringToFront();
  await page.click('#lock');
  for (const tab of tabs) await waitFor('a tab sees the lock', async () => (await state(tab))?.locked === true);
  await tabs[9].bringToFront();
  await tabs[9].click('#lock');
  await waitFor('the first tab sees the unlock', async () => (await state(page)).locked === false);
  for (const tab of tabs) await waitFor('a tab sees the unlock', async () => (await state(tab))?.locked === false);
  for (const tab of tabs) await tab.close();
  await page.bringToFront();
  check(true, 'ten more tabs of the same phone load and follow every change');

  // A fresh phone's applet is switched off: on, then a colour and the
  // number of rows, through the form.
  const frameBefore = (await state(page)).frame;
  const show = await (await settingControl(page, 'Show Zefo')).$('input[type=checkbox]');
  await show.click();
  await waitFor('the applet switched on', async () =>
    execFileSync(zefo, ['config', 'get', '--phone', phone, 'Show Zefo'], { encoding: 'utf8' }).trim() === 'on');
  const colour = await (await settingControl(page, 'Today Color')).$('input[type=color]');
  await setValue(colour, '#ff4080');
  await waitFor('the colour written', async () =>
    execFileSync(zefo, ['config', 'get', '--phone', phone, 'Today Color'], { encoding: 'utf8' }).trim() === '255,64,128,100');
  const rowCount = await (await settingControl(page, 'APPs on MS')).$('input[type=number]');
  await setValue(rowCount, '3');
  await waitFor('the rows written', async () =>
    execFileSync(zefo, ['config', 'get', '--phone', phone, 'APPs on MS'], { encoding: 'utf8' }).trim() === '3');
  check(true, 'a colour and the number of rows change through the form and `zefo config` reads them');

  // A calendar: upload, preview, then write.
  const upload = await page.$('#ics-file');
  await upload.uploadFile(path.join(here, 'calendar.ics'));
  await page.type('#ics-tz', 'UTC');
  await page.click('#ics-preview');
  await waitFor('the preview', () => page.$eval('#ics-result', (e) => e.textContent.startsWith('Preview')));
  const preview = await page.$eval('#ics-result', (e) => e.textContent);
  check(/add: .*"Standup"/.test(preview) && (await page.$$('#entries tbody tr')).length === 0,
    'the import is previewed before anything is written: ' + JSON.stringify(preview));
  await page.click('#ics-write');
  await waitFor('three entries', async () => (await page.$$('#entries tbody tr')).length === 3);
  const listed = execFileSync(zefo, ['organizer', 'list', '--phone', phone], { encoding: 'utf8' });
  check(listed.includes('Standup') && listed.includes('Lunch with Ana'), 'the imported entries are in the store');
  const rows = await page.$$eval('#entries tbody tr', (trs) => trs.map((tr) => [...tr.cells].slice(0, 8).map((td) => td.textContent)));
  check(JSON.stringify(rows[1]) === JSON.stringify(['1', '2026-03-02 12:15', '2026-03-02 13:00', 'MEET', 'Lunch with Ana', '-', '-', 'shown as is']),
    'the page lists the entries as `zefo organizer list` does, with the verdict: ' + JSON.stringify(rows[1]));

  // To the first appointment.
  await page.click('#jump-start');
  await waitFor('the clock at the appointment', async () => (await state(page)).clock === '2026-03-02 09:30:00');
  const at = await state(page);
  await waitFor('the picture of that moment', async () => (await stats(page)).shown === (await state(page)).frame);
  check(at.frame > frameBefore, 'the screen followed the changes');

  // The same phone and moment with `zefo run --png`.
  check(at.ticks % 216 === 0, 'the clock stands on a whole second');
  const reference = path.join(work, 'reference.png');
  execFileSync(zefo, ['run', '--phone', phone, '--now', start, '--for', `${at.ticks}t`, '--png', reference]);
  const shown = await pixelsOf(page, '#screen');
  const expected = await pixelsOf(page, 'data:image/png;base64,' + readFileSync(reference).toString('base64'));
  const differing = (() => {
    const a = Buffer.from(shown.rgba, 'base64');
    const b = Buffer.from(expected.rgba, 'base64');
    if (a.length !== b.length) return -1;
    let n = 0;
    for (let i = 0; i < a.length; i += 4) if (a.compare(b, i, i + 4, i, i + 4) !== 0) n += 1;
    return n;
  })();
  if (differing !== 0) writeFileSync(path.join(work, 'shown.rgba'), Buffer.from(shown.rgba, 'base64'));
  check(shown.width === expected.width && shown.height === expected.height && differing === 0,
    `the page shows the pixels of \`zefo run --png\` (${shown.width}x${shown.height}, ${differing} differ)`);
  if (screenshotFile) await page.screenshot({ path: screenshotFile });

  if (figuresFile) {
    // Click to new picture: ten one-minute steps.
    await page.evaluate(() => { window.zefoLive.stats.latencies.length = 0; });
    for (let i = 0; i < 10; i += 1) {
      const before = (await stats(page)).latencies.length;
      await page.click('#steps button[data-step="60"]');
      await waitFor('the stepped picture', async () => (await stats(page)).latencies.length > before);
      await sleep(50);
    }
    const latencies = (await stats(page)).latencies.sort((a, b) => a - b);
    figures.click_to_picture_ms = { median: latencies[5], max: latencies[9], all: latencies.map((x) => Math.round(x * 10) / 10) };
    report(latencies[5] <= 100, `click to new picture: median ${latencies[5].toFixed(1)} ms, max ${latencies[9].toFixed(1)} ms (goal <= 100 ms)`);

    // Paused: no CPU in the server, none in the page; running at 1x for comparison.
    const pid = server.child.pid;
    const pageTime = async () => (await page.metrics()).TaskDuration;
    const measure = async (ms) => {
      const c0 = cpuTicks(pid);
      const w0 = wakeups(pid);
      const t0 = threadTicks(pid);
      const p0 = await pageTime();
      // Sampled as it goes: a connection's thread may end within the window.
      const last = new Map(t0);
      for (const until = Date.now() + ms; Date.now() < until;) {
        await sleep(50);
        for (const [id, ticks] of threadTicks(pid)) last.set(id, ticks);
      }
      const now = threadTicks(pid);
      const busy = [];
      for (const [id, ticks] of last) {
        const used = (ticks - (t0.get(id) ?? 0)) * 10;
        const kind = Number(id) === pid ? 'main' : (t0.has(id) ? 'thread' : 'new thread') + (now.has(id) ? '' : ', ended');
        if (used > 0) busy.push({ thread: kind, ms: used });
      }
      return {
        server_ms: (cpuTicks(pid) - c0) * 10,
        page_ms: Math.round(((await pageTime()) - p0) * 1000),
        threads: now.size,
        // Threads that ended meanwhile take theirs along: a lower bound.
        wakeups: wakeups(pid) - w0,
        busy_threads: busy,
      };
    };
    let requests = 0;
    let requested = [];
    page.on('request', (r) => {
      requests += 1;
      requested.push(new URL(r.url()).pathname.replace(/^\/[0-9a-f]{32}/, ''));
    });
    // The last steps' work (their log lines on their way to the page) first.
    await sleep(1500);
    requests = 0;
    requested = [];
    figures.paused_3s = await measure(3000);
    figures.paused_3s.page_requests = requests;
    figures.paused_3s.requested = [...requested];
    // Longer, for wakeups rarer than the 3 s window (a keepalive, a deadline).
    requests = 0;
    requested = [];
    figures.paused_20s = await measure(20000);
    figures.paused_20s.page_requests = requests;
    figures.paused_20s.requested = [...requested];
    await page.click('#speeds button[data-speed="1"]');
    await sleep(300);
    figures.running_1x_3s = await measure(3000);
    await page.click('#speeds button[data-speed="0"]');
    await waitFor('the clock paused', async () => (await state(page)).speed === 0);
    report(figures.paused_3s.server_ms <= 10,
      `paused: the server used ${figures.paused_3s.server_ms} ms of CPU in 3 s, ${figures.paused_20s.server_ms} ms ` +
      `and woke ${figures.paused_20s.wakeups} times in 20 s (at 1x: ${figures.running_1x_3s.server_ms} ms in 3 s)`);

    // 3600x: frames are dropped, never queued.
    await page.evaluate(() => Object.assign(window.zefoLive.stats, { fetches: 0, skipped: 0, mostInFlight: 0 }));
    const from = await state(page);
    await page.click('#speeds button[data-speed="3600"]');
    await sleep(3000);
    const pausedAt = Date.now();
    const paused = await page.evaluate(async () => {
      const response = await fetch('api/clock', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"speed":0}' });
      return (await response.json()).state;
    });
    await waitFor('the last frame', async () => (await stats(page)).shown >= paused.frame);
    const settle = Date.now() - pausedAt;
    const fast = await stats(page);
    figures.at_3600x_3s = {
      virtual_seconds: Math.round((paused.ticks - from.ticks) / 216),
      frames_made: paused.frame - from.frame,
      frames_fetched: fast.fetches,
      frames_skipped: fast.skipped,
      most_in_flight: fast.mostInFlight,
      last_frame_shown_after_pause_ms: settle,
    };
    check(fast.mostInFlight <= 1, 'at 3600x frames are skipped, never queued');
    report(settle <= 500,
      `3600x: ${figures.at_3600x_3s.frames_made} frames made, ${fast.fetches} fetched, at most ${fast.mostInFlight} in flight, the last shown ${settle} ms after the pause`);

    // A day in one step, against `zefo run --for 1d` of the same phone,
    // alternating, so that both meet the same load of the machine; the
    // median of the ratios counts.
    const dayRounds = async (stepOnce) => {
      const rounds = [];
      for (let i = 0; i < 5; i += 1) {
        // The CPU time too, which the machine's load changes less: the
        // shell's waited-for children's (fields 16 and 17), the server's.
        const runStart = Date.now();
        const shell = execFileSync('sh', ['-c', '"$@" > /dev/null; cat /proc/$$/stat', 'sh',
          zefo, 'run', '--phone', phone, '--now', start, '--for', '1d'], { encoding: 'utf8' });
        const runMs = Date.now() - runStart;
        const childFields = shell.split(') ')[1].split(' ');
        const runCpu = (Number(childFields[13]) + Number(childFields[14])) * 10;
        const c0 = cpuTicks(server.child.pid);
        const stepMs = await stepOnce();
        const stepCpu = (cpuTicks(server.child.pid) - c0) * 10;
        rounds.push({ step_ms: Math.round(stepMs), zefo_run_ms: runMs, ratio: Math.round((stepMs / runMs) * 100) / 100,
          step_cpu_ms: stepCpu, zefo_run_cpu_ms: runCpu });
        // The step's log and pictures reach the page before the next round.
        await sleep(1000);
      }
      const ratios = rounds.map((r) => r.ratio).sort((a, b) => a - b);
      return { median_ratio: ratios[2], rounds };
    };
    figures.day = await dayRounds(() => page.evaluate(async () => {
      const t0 = performance.now();
      await fetch('api/clock', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"step":86400}' });
      return performance.now() - t0;
    }));
    const said = (d) => `median ${d.median_ratio}x \`zefo run --for 1d\` (goal <= 2x): ` +
      d.rounds.map((r) => `${r.step_ms}/${r.zefo_run_ms} ms`).join(', ');
    report(figures.day.median_ratio <= 2, 'a day in one step, page open: ' + said(figures.day));
    // The same without a page: the server's own share.
    const pageUrl = new URL(page.url());
    const cookie = (await page.cookies()).map((c) => `${c.name}=${c.value}`).join('; ');
    await page.goto('about:blank');
    figures.day_no_page = await dayRounds(() => new Promise((resolve, reject) => {
      const t0 = performance.now();
      const body = '{"step":86400}';
      const request = http.request(new URL('api/clock', pageUrl), {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'Content-Length': body.length, Cookie: cookie, Origin: pageUrl.origin },
      }, (response) => {
        response.resume();
        response.on('end', () => resolve(performance.now() - t0));
      });
      request.on('error', reject);
      request.end(body);
    }));
    report(figures.day_no_page.median_ratio <= 2, 'a day in one step, no page: ' + said(figures.day_no_page));
  }

  check(problems.length === 0, 'no console errors (Content-Security-Policy included): ' + problems.join(' | '));
  console.log(JSON.stringify(figures));
  if (figuresFile) writeFileSync(figuresFile, JSON.stringify(figures, null, 2) + '\n');
}

try {
  await main();
} catch (error) {
  failed = true;
  console.error(String(error.stack || error).slice(0, 2000));
  if (server) console.error('zefo live said: ' + server.stderr());
} finally {
  if (browser) await browser.close().catch(() => {});
  if (server) {
    const ended = new Promise((resolve) => server.child.on('exit', (code, signal) => resolve(code ?? signal)));
    server.child.kill('SIGINT');
    const code = await Promise.race([ended, sleep(5000).then(() => 'still running')]);
    if (code !== 130) {
      failed = true;
      console.error('zefo live did not stop on Ctrl-C with status 130: ' + code);
      server.child.kill('SIGKILL');
    } else {
      console.log('ok - Ctrl-C stops zefo live with status 130');
    }
  }
  if (!failed) rmSync(work, { recursive: true, force: true });
  else console.error('kept for a look: ' + work);
}
process.exit(failed ? 1 : 0);
