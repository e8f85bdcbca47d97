// The carriers between this page and the host. Each moves a command name with one object of
// named arguments in, and one JSON value or one error text out, plus events out. None of them
// knows what a command means.
//
// - The window bridge: inside the desktop window the host registers a script message handler
//   named "trekmoor" whose postMessage() answers with a promise; events arrive through
//   window.__trekmoorEvent(channel, payload).
// - The browser shell: the same host serving this page over loopback HTTP. A call is
//   POST /ipc/<command> with the arguments as JSON: 200 with the JSON result, 422 with the
//   error text as a JSON string. Events come from the EventSource at /events. The page's
//   cookie carries the launch token, so nothing here handles it.
//
// A failed call rejects with the host's error text (a string) when the host answered one, or
// with an Error when the carrier itself failed.

/** A native file dialog the adapter can ask for. */
export type DialogRequest =
  | { dialog: 'folder'; title: string }
  | { dialog: 'save'; title: string; defaultName: string; filters: { name: string; types: string[] }[] }
  | { dialog: 'open'; title: string };

export interface Transport {
  /** Calls a host command. Resolves with its JSON result; rejects with its error text. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to an event channel; resolves, once registered, with the unsubscribe function. */
  listen(channel: string, handler: (payload: unknown) => void): Promise<() => void>;
  /** Shows a file dialog; resolves with the chosen path, or null when nothing was chosen. */
  dialog(request: DialogRequest): Promise<string | null>;
}

// ---------------------------------------------------------------------------------------
// Window bridge

interface ScriptMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface BridgeWindow {
  webkit?: { messageHandlers?: Record<string, ScriptMessageHandler | undefined> };
  __trekmoorEvent?: (channel: string, payload: unknown) => void;
}

/** The window bridge's message handler, when this page runs inside the desktop window. */
export function windowBridge(win: unknown = globalThis): ScriptMessageHandler | null {
  return (win as BridgeWindow).webkit?.messageHandlers?.trekmoor ?? null;
}

type Handlers = Map<string, Set<(payload: unknown) => void>>;

function deliver(handlers: Handlers, channel: string, payload: unknown): void {
  for (const handler of [...(handlers.get(channel) ?? [])]) {
    try {
      handler(payload);
    } catch (err) {
      console.error(`A ${channel} event handler failed`, err);
    }
  }
}

function subscribe(handlers: Handlers, channel: string, handler: (payload: unknown) => void): () => void {
  let set = handlers.get(channel);
  if (!set) {
    set = new Set();
    handlers.set(channel, set);
  }
  // Wrap so that subscribing one function twice gives two independent subscriptions.
  const entry = (payload: unknown) => handler(payload);
  set.add(entry);
  return () => {
    set.delete(entry);
  };
}

/** The carrier inside the desktop window. The host replies with JSON text. */
export function createWindowTransport(win: unknown = globalThis): Transport {
  const bridge = windowBridge(win);
  if (!bridge) throw new Error('The window bridge is not available.');
  const handlers: Handlers = new Map();
  (win as BridgeWindow).__trekmoorEvent = (channel, payload) => deliver(handlers, channel, payload);

  const post = async (message: Record<string, unknown>): Promise<unknown> => {
    let reply: unknown;
    try {
      reply = await bridge.postMessage(message);
    } catch (err) {
      // The host's error text arrives as the message of the rejection.
      throw err instanceof Error ? err.message : err;
    }
    return typeof reply === 'string' ? JSON.parse(reply) : reply;
  };

  return {
    invoke: (command, args) => post({ kind: 'call', command, args }),
    listen: async (channel, handler) => subscribe(handlers, channel, handler),
    dialog: async (request) => {
      const path = await post({ kind: 'dialog', ...request });
      return typeof path === 'string' && path !== '' ? path : null;
    },
  };
}

// ---------------------------------------------------------------------------------------
// Browser shell

export interface BrowserDeps {
  fetch: typeof fetch;
  EventSource: new (url: string) => Pick<EventSource, 'addEventListener' | 'close'>;
  /** Asks the user for a path: the browser has no native file dialogs. */
  prompt: (message: string, defaultValue?: string) => string | null;
}

function defaultBrowserDeps(): BrowserDeps {
  return {
    fetch: (...args) => globalThis.fetch(...args),
    EventSource: globalThis.EventSource,
    prompt: (message, value) => globalThis.prompt(message, value),
  };
}

/** The carrier of the browser shell (`trekmoor --serve`). */
export function createBrowserTransport(deps: BrowserDeps = defaultBrowserDeps(), base = ''): Transport {
  const handlers: Handlers = new Map();
  const channels = new Set<string>();
  let source: Pick<EventSource, 'addEventListener' | 'close'> | null = null;

  const invoke = async (command: string, args: Record<string, unknown>): Promise<unknown> => {
    const response = await deps.fetch(`${base}/ipc/${encodeURIComponent(command)}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(args),
      credentials: 'same-origin',
    });
    const text = await response.text();
    if (response.status === 200) return text === '' ? null : JSON.parse(text);
    if (response.status === 422) {
      let message: unknown = text;
      try {
        message = JSON.parse(text);
      } catch {
        // not JSON: keep the raw text
      }
      throw typeof message === 'string' ? message : text;
    }
    throw new Error(`The Trekmoor host refused the call ${command} (HTTP ${response.status}).`);
  };

  const listen = async (channel: string, handler: (payload: unknown) => void): Promise<() => void> => {
    if (!source) source = new deps.EventSource(`${base}/events`);
    if (!channels.has(channel)) {
      channels.add(channel);
      source.addEventListener(channel, (event: Event) => {
        const data = (event as MessageEvent<string>).data;
        let payload: unknown = null;
        try {
          payload = JSON.parse(data);
        } catch {
          payload = data;
        }
        deliver(handlers, channel, payload);
      });
    }
    return subscribe(handlers, channel, handler);
  };

  const dialog = async (request: DialogRequest): Promise<string | null> => {
    const hint =
      request.dialog === 'folder'
        ? 'Type the full path of a folder.'
        : request.dialog === 'save'
          ? 'Type the full path of the file to write.'
          : 'Type the full path of the file to open.';
    const answer = deps.prompt(`${request.title}\n${hint}`, request.dialog === 'save' ? request.defaultName : '');
    const path = answer?.trim() ?? '';
    return path === '' ? null : path;
  };

  return { invoke, listen, dialog };
}

/**
 * Tells the desktop window's host that the data is loaded, how long that took from the start of
 * loading the page, and when each step of start-up began (the host reports them on its own
 * messages). Nothing outside the window.
 */
export function reportReady(readyMs: number, phases: Record<string, number> = {}, win: unknown = globalThis): void {
  const bridge = windowBridge(win);
  if (!bridge) return;
  bridge.postMessage({ kind: 'ready', readyMs, phases }).catch(() => {
    // an older host does not know the message: nothing to do
  });
}

/** The window bridge when this page runs inside the desktop window, else the browser shell. */
export function chooseTransport(win: unknown = globalThis): Transport {
  return windowBridge(win) ? createWindowTransport(win) : createBrowserTransport();
}
