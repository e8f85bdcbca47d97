// The platform adapter and what it answers. Screens and the record store use only this.
export {
  createDesktopAdapter,
  isCancel,
  loadPlatform,
  normaliseError,
  type Carrier,
  type Platform,
  type SaveFile,
  type SaveOutcome,
} from './adapter';
export {
  chooseTransport,
  createBrowserTransport,
  createWindowTransport,
  reportReady,
  type DialogRequest,
  type Transport,
} from './transport';
export type * from './types';
