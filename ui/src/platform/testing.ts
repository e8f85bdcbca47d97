// Test support: a carrier that records the host calls made through it and answers each with
// `answer`, as the window's bridge would. It offers no dialog: a test that reaches one fails.
import type { Transport } from './transport';

export interface RecordedCall {
  command: string;
  args: Record<string, unknown>;
}

export function recordingTransport(answer: () => Promise<unknown>): { transport: Transport; calls: RecordedCall[] } {
  const calls: RecordedCall[] = [];
  const transport: Transport = {
    invoke: async (command, args) => {
      calls.push({ command, args });
      return answer();
    },
    listen: async () => () => {},
    dialog: async () => {
      throw new Error('no dialog expected');
    },
  };
  return { transport, calls };
}
