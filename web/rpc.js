// The page's side of the worker: each call a promise of its answer, which
// rejects with the core's message when the call failed. A call may send
// something before its answer: callWithProgress hands it to onProgress.
export class Core {
  constructor(url) {
    this.worker = new Worker(url);
    this.next = 1;
    this.waiting = new Map();
    this.worker.onmessage = (event) => {
      const { id, result, error, progress } = event.data;
      const call = this.waiting.get(id);
      if (progress !== undefined) {
        call.onProgress(progress);
        return;
      }
      this.waiting.delete(id);
      if (error !== undefined)
        call.reject(new Error(error));
      else
        call.resolve(result);
    };
  }

  call(name, ...args) {
    return this.callWithProgress(name, () => {}, ...args);
  }

  callWithProgress(name, onProgress, ...args) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject, onProgress });
      this.worker.postMessage({ id, call: name, args });
    });
  }
}
