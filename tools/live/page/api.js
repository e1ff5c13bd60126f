// Requests to the live server. Every change is a POST of JSON from this page
// (the browser adds the Origin the server checks); errors come back as
// {"error": "..."} and are thrown as Error with that message.
export async function getJson(path) {
  const response = await fetch(path, { cache: 'no-store' });
  return answer(response);
}

export async function post(path, body) {
  const response = await fetch(path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body ?? {}),
  });
  return answer(response);
}

export async function postText(path, text, type) {
  const response = await fetch(path, { method: 'POST', headers: { 'Content-Type': type }, body: text });
  return answer(response);
}

async function answer(response) {
  const type = response.headers.get('Content-Type') || '';
  const body = type.startsWith('application/json') ? await response.json() : await response.text();
  if (!response.ok) throw new Error(body.error || String(body).trim() || response.statusText);
  return body;
}

const message = () => document.getElementById('message');

export function say(text) {
  message().textContent = text;
  message().classList.remove('error');
}

export function complain(error) {
  message().textContent = error.message || String(error);
  message().classList.add('error');
}

// Runs an action, saying its message or its error.
export async function act(work) {
  try {
    const result = await work();
    if (result && result.message) say(result.message);
    return result;
  } catch (error) {
    complain(error);
    return null;
  }
}
