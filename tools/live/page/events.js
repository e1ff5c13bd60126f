// The server's stream of state changes, shared by every tab of this page in
// the browser: one tab (whichever holds the lock) keeps the one connection
// and passes each state on to the others over a BroadcastChannel. When it
// closes, the next tab takes the lock and the stream over. A browser opens
// only a few connections to one server at a time; a stream a tab would hold
// them all with a handful of tabs.
const name = 'zefo-live-events:' + location.pathname;

export function listen(onState, onConnection) {
  const channel = new BroadcastChannel(name);
  channel.addEventListener('message', (event) => {
    if (event.data.state) onState(event.data.state);
    if (event.data.connection) onConnection(event.data.connection);
  });
  const lead = () => new Promise(() => {
    // Held for as long as this tab lives.
    const events = new EventSource('api/events');
    events.addEventListener('state', (event) => {
      const state = JSON.parse(event.data);
      onState(state);
      onConnection('live');
      channel.postMessage({ state, connection: 'live' });
    });
    events.addEventListener('error', () => {
      onConnection('disconnected');
      channel.postMessage({ connection: 'disconnected' });
    });
  });
  if (navigator.locks) navigator.locks.request(name, lead);
  else lead();
}
