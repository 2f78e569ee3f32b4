// The page's side of the worker: each call a promise of its answer, which
// rejects with the core's message when the call failed.
export class Core {
  constructor(url) {
    this.worker = new Worker(url);
    this.next = 1;
    this.waiting = new Map();
    this.worker.onmessage = (event) => {
      const { id, result, error } = event.data;
      const call = this.waiting.get(id);
      this.waiting.delete(id);
      if (error !== undefined)
        call.reject(new Error(error));
      else
        call.resolve(result);
    };
  }

  call(name, ...args) {
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.worker.postMessage({ id, call: name, args });
    });
  }
}
