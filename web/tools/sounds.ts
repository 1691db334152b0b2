// The notification sounds, synthesised at build time (no binary files in git).
import { Mp3Encoder } from "@breezystack/lamejs";

const RATE = 44_100;

interface Note {
  freq: number;
  start: number;
  length: number;
}

function render(notes: Note[], seconds: number, gain = 0.32): Int16Array {
  const out = new Float32Array(Math.ceil(seconds * RATE));
  for (const n of notes) {
    const s0 = Math.floor(n.start * RATE);
    const len = Math.floor(n.length * RATE);
    for (let i = 0; i < len && s0 + i < out.length; i++) {
      const t = i / RATE;
      const attack = Math.min(1, t / 0.008);
      const env = attack * Math.exp(-t * (5 / n.length));
      // a soft bell: fundamental plus a quiet octave
      out[s0 + i]! += env * (Math.sin(2 * Math.PI * n.freq * t) + 0.25 * Math.sin(4 * Math.PI * n.freq * t));
    }
  }
  const pcm = new Int16Array(out.length);
  for (let i = 0; i < out.length; i++) pcm[i] = Math.max(-1, Math.min(1, out[i]! * gain)) * 0x7fff;
  return pcm;
}

function mp3(pcm: Int16Array): Uint8Array {
  const enc = new Mp3Encoder(1, RATE, 96);
  const parts: Uint8Array[] = [];
  for (let i = 0; i < pcm.length; i += 1152) parts.push(new Uint8Array(enc.encodeBuffer(pcm.subarray(i, i + 1152))));
  parts.push(new Uint8Array(enc.flush()));
  const total = parts.reduce((n, p) => n + p.length, 0);
  const bytes = new Uint8Array(total);
  let at = 0;
  for (const p of parts) {
    bytes.set(p, at);
    at += p.length;
  }
  return bytes;
}

/** "An agent needs you": two rising notes. "Done": a settling pair. */
export function sounds(): Record<string, Uint8Array> {
  return {
    "request.mp3": mp3(render([{ freq: 659.25, start: 0, length: 0.35 }, { freq: 987.77, start: 0.14, length: 0.5 }], 0.7)),
    "done.mp3": mp3(render([{ freq: 783.99, start: 0, length: 0.4 }, { freq: 523.25, start: 0.12, length: 0.6 }], 0.8, 0.26)),
  };
}
