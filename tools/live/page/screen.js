// The phone's screen: the latest frame only. The server announces frame
// numbers; while one frame is on its way, newer announcements only raise
// the number wanted next, so a slow page skips frames instead of queueing
// them. Frames come as raw RGBA rows and go onto the canvas as they are.
// Click-to-picture latencies are kept for the browser test.
const canvas = () => document.getElementById('screen');

export const stats = {
  announced: 0,   // the newest frame number heard of
  shown: 0,       // the frame on screen
  fetches: 0,
  inFlight: 0,
  mostInFlight: 0,
  skipped: 0,     // frames made but never shown
  latencies: [],  // ms from a control's click to the first new picture after it
};

let wanted = 0;
let busy = false;
let clickedAt = null;
let clickedFrame = 0;
let scale = 2;

export function noteClick() {
  clickedAt = performance.now();
  clickedFrame = stats.shown;
}

// An action answered without a new frame changed nothing on screen: its
// click has no picture to wait for.
export function settle(state) {
  if (clickedAt !== null && state.frame <= clickedFrame) clickedAt = null;
}

export function setScale(value) {
  scale = value;
  size();
}

function size() {
  const c = canvas();
  c.style.width = c.width * scale + 'px';
  c.style.height = c.height * scale + 'px';
}

export function announce(frame) {
  if (frame > stats.announced) stats.announced = frame;
  if (frame > wanted) wanted = frame;
  pump();
}

async function pump() {
  if (busy || wanted <= stats.shown) return;
  busy = true;
  stats.fetches += 1;
  stats.inFlight += 1;
  stats.mostInFlight = Math.max(stats.mostInFlight, stats.inFlight);
  try {
    const response = await fetch('api/screen.rgba?frame=' + wanted, { cache: 'no-store' });
    if (!response.ok) throw new Error(response.statusText);
    const frame = Number(response.headers.get('X-Zefo-Frame'));
    const width = Number(response.headers.get('X-Zefo-Width'));
    const height = Number(response.headers.get('X-Zefo-Height'));
    const pixels = new Uint8ClampedArray(await response.arrayBuffer());
    if (frame > stats.shown && pixels.length === width * height * 4) {
      const c = canvas();
      if (c.width !== width || c.height !== height) {
        c.width = width;
        c.height = height;
        size();
      }
      c.getContext('2d').putImageData(new ImageData(pixels, width, height), 0, 0);
      stats.skipped += Math.max(0, frame - stats.shown - 1);
      stats.shown = frame;
      if (frame > wanted) wanted = frame;
      if (clickedAt !== null && frame > clickedFrame) {
        stats.latencies.push(performance.now() - clickedAt);
        clickedAt = null;
      }
    }
  } catch (error) {
    // The next announcement tries again.
  } finally {
    stats.inFlight -= 1;
    busy = false;
  }
  pump();
}
