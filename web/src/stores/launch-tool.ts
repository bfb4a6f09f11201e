import type { Platform } from '../platform/platform';
import { failureMessage } from './failure-message';

/**
 * The one way a tool is started, for a tool card's Open and for the viewer's Open in Quarn
 * alike: null once the tool has started, else the failure as the text to show, which the
 * caller puts where its screen shows errors. Without a file the platform is asked for none.
 */
export async function launchTool(
  platform: Pick<Platform, 'launchTool'>,
  slug: string,
  filePath?: string,
): Promise<string | null> {
  try {
    await (filePath === undefined ? platform.launchTool(slug) : platform.launchTool(slug, filePath));
    return null;
  } catch (failure) {
    return failureMessage(failure);
  }
}
