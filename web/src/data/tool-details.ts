import type { Accent } from './data-types';
import { fixtures } from './fixtures';

export interface ToolDetails {
  category: string;
  description: string;
  accent: Accent;
  order: number;
}

const unknownTool: ToolDetails = {
  category: 'Creative tool',
  description: 'Details for this tool arrive with its first release.',
  accent: 'ember',
  order: Number.MAX_SAFE_INTEGER,
};

/** What the launcher knows about a tool beyond the catalog; the fixture order is the tool order everywhere. */
export function toolDetails(slug: string): ToolDetails {
  const order = fixtures.tools.findIndex((tool) => tool.slug === slug);
  if (order < 0) return unknownTool;
  const tool = fixtures.tools[order];
  return { category: tool.category, description: tool.description, accent: tool.accent, order };
}
