// The page's side of the worker: each call a promise of its answer, which
// rejects with the core's message when the call failed (and the failure's
// details, as error.details). A call may send something before its answer:
// callWithProgress hands it to onProgress.
//
// Should the core not start, or the worker stop, every call waiting and
// every call after fails with the reason, and onFailure(message) hears it
// once: the page is never left waiting in silence.
const NotStarted = 'コアを起動できませんでした';
const Stopped = 'コアが停止しました';
// An answer the browser could not hand over: the calls waiting get this.
const Garbled = 'ワーカーからの応答を読み取れませんでした';

export class Core {
  constructor(url, onFailure = () => {}) {
    this.onFailure = onFailure;
    this.failure = null; // the message every call fails with, once the core is gone
    this.started = false;
    this.next = 1;
    this.waiting = new Map();
    this.worker = new Worker(url);
    this.worker.onmessage = (event) => {
      const { id, result, error, details, progress, started, failed } = event.data;
      if (started) {
        this.started = true;
        return;
      }
      if (failed !== undefined) {
        this.fail(`${NotStarted}: ${failed}`);
        return;
      }
      const call = this.waiting.get(id);
      if (call === undefined)
        return;
      if (progress !== undefined) {
        call.onProgress(progress);
        return;
      }
      this.waiting.delete(id);
      if (error !== undefined)
        call.reject(Object.assign(new Error(error), { details: details ?? {} }));
      else
        call.resolve(result);
    };
    // The worker's script threw, or could not be loaded.
    this.worker.onerror = (event) => {
      event.preventDefault();
      const reason = event.message || `${url}`;
      this.fail(`${this.started ? Stopped : NotStarted}: ${reason}`);
    };
    this.worker.onmessageerror = () => this.rejectWaiting(Garbled);
  }

  fail(message) {
    if (this.failure !== null)
      return;
    this.failure = message;
    this.worker.terminate();
    this.rejectWaiting(message);
    this.onFailure(message);
  }

  rejectWaiting(message) {
    const waiting = [...this.waiting.values()];
    this.waiting.clear();
    for (const call of waiting)
      call.reject(Object.assign(new Error(message), { details: {} }));
  }

  call(name, ...args) {
    return this.callWithProgress(name, () => {}, ...args);
  }

  callWithProgress(name, onProgress, ...args) {
    if (this.failure !== null)
      return Promise.reject(Object.assign(new Error(this.failure), { details: {} }));
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject, onProgress });
      this.worker.postMessage({ id, call: name, args });
    });
  }
}
