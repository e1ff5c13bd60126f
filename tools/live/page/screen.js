// The phone's screen: the latest frame only. The server announces frame
// numbers; while one picture is on its way, newer announcements only raise
// the number wanted next, so a slow page skips frames instead of queueing
// them. Click-to-picture latencies are kept for the browser test.
const image = () => document.getElementById('screen');

export const stats = {
  announced: 0,   // the newest frame number heard of
  shown: 0,       // the frame on screen
  fetches: 0,
  inFlight: 0,
  mostInFlight: 0,
  skipped: 0,     // announced frames never fetched
  latencies: [],  // ms from a control's click to the first new picture after it
};

let wanted = 0;
let busy = false;
let clickedAt = null;
let clickedFrame = 0;
let scale = 2;
let url = null;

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
  const img = image();
  if (img.naturalWidth) {
    img.style.width = img.naturalWidth * scale + 'px';
    img.style.height = img.naturalHeight * scale + 'px';
  }
}

export function announce(frame) {
  if (frame > stats.announced) stats.announced = frame;
  if (frame > wanted) wanted = frame;
  pump();
}

async function pump() {
  if (busy || wanted <= stats.shown) return;
  busy = true;
  const asked = wanted;
  stats.fetches += 1;
  stats.inFlight += 1;
  stats.mostInFlight = Math.max(stats.mostInFlight, stats.inFlight);
  try {
    const response = await fetch('/api/screen.png?frame=' + asked, { cache: 'no-store' });
    const frame = Number(response.headers.get('X-Zefo-Frame'));
    const blob = await response.blob();
    const next = URL.createObjectURL(blob);
    const img = image();
    img.src = next;
    await img.decode();
    if (url) URL.revokeObjectURL(url);
    url = next;
    if (frame > stats.shown) stats.skipped += Math.max(0, frame - stats.shown - 1);
    stats.shown = Math.max(stats.shown, frame);
    if (frame > wanted) wanted = frame;
    size();
    if (clickedAt !== null && frame > clickedFrame) {
      stats.latencies.push(performance.now() - clickedAt);
      clickedAt = null;
    }
  } catch (error) {
    // The next announcement tries again.
  } finally {
    stats.inFlight -= 1;
    busy = false;
  }
  pump();
}
