// Answer records of the hub service; only the fields the launcher reads are named.

export interface HubUser {
  id: string;
  email: string;
  displayName: string;
  role: string;
  [field: string]: unknown;
}

export interface CatalogRelease {
  platform: string;
  version: string;
}

export interface CatalogTool {
  slug: string;
  name?: string | null;
  status?: string | null;
  category?: string | null;
  blurb?: string | null;
  latestReleases?: CatalogRelease[] | null;
}

export type ReleasePlatform = 'WINDOWS_X64' | 'MACOS_ARM64';

export interface ToolDownloadPlan {
  version: string;
  url: string;
  sha256: string;
}

export interface UploadTarget {
  /**
   * 'qrn', 'glb' or 'thumbnail'. Kept a plain string: a kind the hub adds later is
   * refused by the promote flow before it uploads anything.
   */
  kind: string;
  url: string;
  contentType: string;
  sizeBytes: number;
}

export interface UploadReservation {
  uploadId: string;
  targets: UploadTarget[];
}

export type SubmissionStatus = 'PENDING' | 'APPROVED' | 'REJECTED';

export interface ShowcaseSubmission {
  id: string;
  title: string;
  createdAt: string;
  reviewNote?: string | null;
  status: SubmissionStatus;
}

export interface SignupAnswer {
  emailVerification?: { required?: boolean; token?: string };
}

export interface LoginAnswer {
  accessToken: string;
}

export interface UploadSizes {
  qrn: number;
  glb: number;
  thumbnail: number;
}
