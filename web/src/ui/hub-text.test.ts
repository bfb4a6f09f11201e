import { describe, expect, it } from 'vitest';
import { closeBidiControls } from './hub-text';

const [LRE, RLE, PDF, LRO, RLO] = ['\u202A', '\u202B', '\u202C', '\u202D', '\u202E'];
const [LRI, RLI, FSI, PDI] = ['\u2066', '\u2067', '\u2068', '\u2069'];

describe('closeBidiControls', () => {
  it.each([
    ['plain text', 'Ada Quill', 'Ada Quill'],
    ['an override left open', `exe${RLO}gnp`, `exe${RLO}gnp${PDF}`],
    ['an override and an isolate inside it', `Ada${RLO}${LRI}gnp.txt`, `Ada${RLO}${LRI}gnp.txt${PDI}${PDF}`],
    ['balanced already', `${RLI}abc${PDI}${LRE}x${PDF}`, `${RLI}abc${PDI}${LRE}x${PDF}`],
    ['a closing isolate ends the embeddings inside it', `${FSI}${RLE}${LRO}x${PDI}y`, `${FSI}${RLE}${LRO}x${PDI}y`],
    ['a stray closing mark opens nothing', `${PDF}${PDI}x`, `${PDF}${PDI}x`],
    ['a closing embedding mark does not reach past an isolate', `${RLE}${LRI}${PDF}x`, `${RLE}${LRI}${PDF}x${PDI}${PDF}`],
  ])('%s', (_case, text, closed) => {
    expect(closeBidiControls(text)).toBe(closed);
  });
});
