// The clock panel: speeds, steps, jumps and setting a moment.
import { post, act } from './api.js';
import { noteClick } from './screen.js';

export function show(state) {
  document.getElementById('clock').textContent = state.clock;
  for (const button of document.querySelectorAll('#speeds button'))
    button.classList.toggle('active', Number(button.dataset.speed) === state.speed);
  document.getElementById('busy').textContent = state.busy;
  document.getElementById('step-cancel').hidden = !state.busy;
  const input = document.getElementById('clock-input');
  if (document.activeElement !== input) input.value = state.clock;
}

export function wire(update) {
  for (const button of document.querySelectorAll('#speeds button'))
    button.addEventListener('click', () => act(async () => update(await post('api/clock', { speed: Number(button.dataset.speed) }))));
  for (const button of document.querySelectorAll('#steps button'))
    button.addEventListener('click', () => {
      noteClick();
      act(async () => update(await post('api/clock', { step: Number(button.dataset.step) })));
    });
  for (const [id, to] of [['jump-start', 'start'], ['jump-end', 'end']])
    document.getElementById(id).addEventListener('click', () => {
      noteClick();
      act(async () => update(await post('api/clock', { jump: to })));
    });
  document.getElementById('step-cancel').addEventListener('click', () => act(() => post('api/clock', { cancel: true })));
  document.getElementById('set-clock').addEventListener('submit', (event) => {
    event.preventDefault();
    let value = document.getElementById('clock-input').value.trim();
    if (value.length === 16) value += ':00';
    noteClick();
    act(async () => update(await post('api/clock', { set: value })));
  });
}
