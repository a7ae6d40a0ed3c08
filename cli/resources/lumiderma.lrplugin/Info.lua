-- The Lightroom side of Lumiderma: the external-editor preset does the work; this bundle names it.
return {
	LrSdkVersion = 6.0,
	LrToolkitIdentifier = "com.lumiderma.lightroom",
	LrPluginName = "Lumiderma",
	VERSION = { major = 5, minor = 8, revision = 0, build = 0 },
}
